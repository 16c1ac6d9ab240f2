// main.cpp: the log reset (quist). Erases one account's logs and sends the
// administrator back to the main accounts table, or says which logs stay.
#include "erase_logs.h"
#include "page_frame.h"

#include "audit_log.h"
#include "pages.h"

#include <unistd.h>

namespace {

void refuse_erasing(const std::string& account, const std::string& why) {
  print_error_page("ERROR", "The statistics of \"" + account + "\" were not reset: " + why);
}

}  // namespace

int main() {
  begin_admin_program("quist");
  get_query();
  load_global_variables();
  load_javascript();
  std::optional<std::string> USERNAME = parse("USERNAME");
  // The answer is collected whole, so that it declares the character set
  // of its bytes (page_frame.h).
  begin_page_capture();
  if (!admin_request_allowed()) {
    end_page_capture();
    return 0;
  }
  // Without an account, or with a name that could point outside the data
  // directory, nothing is erased; the answer is the same.
  if (USERNAME && is_plain_name(*USERNAME)) {
    // A log is removed from its directory: when the directory cannot be
    // changed, none is, and the walk does not even start.
    if (::access(data_directory().c_str(), W_OK | X_OK) != 0) {
      refuse_erasing(*USERNAME, "the data directory cannot be changed. Nothing was erased.");
      end_page_capture();
      return 0;
    }
    // An erased log cannot be put back: the reset goes on record before it
    // starts, and one that cannot be recorded erases nothing.
    if (!append_audit_entry("quist", "log reset", *USERNAME).ok()) {
      refuse_erasing(*USERNAME, "audit.log could not be written in the data directory (the disk may be full). "
                                "Nothing was erased.");
      end_page_capture();
      return 0;
    }
    if (int kept = erase_logs(*USERNAME)) {
      refuse_erasing(*USERNAME, std::to_string(kept) + " of its logs could not be removed; the others were.");
      end_page_capture();
      return 0;
    }
    note_change("The statistics of \"" + *USERNAME + "\" were reset to zero.");
  }
  if (settings().javascript) print_reload_page("");
  else print_location_main();
  end_page_capture();
  return 0;
}
