// main.cpp: the log reset (quist). Erases one account's logs and sends the
// administrator back to the main accounts table, or says which logs stay.
#include "erase_logs.h"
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
  if (!admin_request_allowed()) return 0;
  // Without an account, or with a name that could point outside the data
  // directory, nothing is erased; the answer is the same.
  if (USERNAME && is_plain_name(*USERNAME)) {
    // A log is removed from its directory: when the directory cannot be
    // changed, none is, and the walk does not even start.
    if (::access(data_directory().c_str(), W_OK | X_OK) != 0) {
      refuse_erasing(*USERNAME, "the data directory cannot be changed. Nothing was erased.");
      return 0;
    }
    if (int kept = erase_logs(*USERNAME)) {
      refuse_erasing(*USERNAME, std::to_string(kept) + " of its logs could not be removed; the others were.");
      return 0;
    }
  }
  if (settings().javascript) print_reload_page("");
  else print_location_main();
  return 0;
}
