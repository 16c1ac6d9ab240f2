// signing_actions.cpp: the two forms of the options page for the signed
// banner addresses: the switch (signing.dat) and a new key (signing.key).
#include "updater.h"

#include "audit_log.h"
#include "data_files.h"
#include "file_lines.h"
#include "locked_files.h"
#include "pages.h"
#include "signing.h"

namespace {

int refuse_key_write(const std::string& what) {
  print_error_page("ERROR", what + ": signing.key could not be written in the data directory (the disk may be "
                                   "full, or the directory may not be writable).");
  return ANSWERED;
}

}  // namespace

int set_signing(const std::string&, const std::string&, const std::string&) {
  if (parse_or_empty("SIGNING") != "Enabled") {
    return write_setting(signing_option_file(data_directory()), signing_option_text(false),
                         "The signing of banner addresses");
  }
  // The key comes first: switched on without one, the ad server would have
  // to make it, and every address would count nothing if it could not.
  if (!signing_key(data_directory())) return refuse_key_write("The signing of banner addresses was not switched on");
  return write_setting(signing_option_file(data_directory()), signing_option_text(true),
                       "The signing of banner addresses");
}

int set_new_signing_key(const std::string&, const std::string&, const std::string&) {
  const std::string key_file = signing_key_file(data_directory());
  const auto old_key = read_whole_file(key_file);
  if (!make_new_signing_key(data_directory())) return refuse_key_write("The signing key was not changed");
  if (!append_audit_entry("morrel", "signing key changed", "").ok()) {
    // Not on record: the old key comes back (the addresses it signed count
    // again), unless there was none.
    if (old_key) replace_private_file(key_file, [&](const std::optional<std::string>&) { return old_key; });
    return refuse_key_write("The signing key was not changed");
  }
  note_change("A new signing key was made.");
  print_location_main();
  return ANSWERED;
}
