// creation.cpp: step 9, which turns the six values into an installation.
//
// The creators run in a fixed order and the first failure stops the step;
// what was written stays, and the NEXT button of the failure page repeats
// the step, which skips the files that are there already.
#include "setup.h"

#include "audit_log.h"
#include "code_hash.h"
#include "data_files.h"
#include "file_lines.h"
#include "request.h"
#include "verification.h"

namespace {

// A directory value: trailing spaces dropped, a "/" added unless it ends in
// "/" or "\". The slash must survive the 299 characters a reader takes back.
void clean(std::string& value) {
  remove_space(value);
  if (!value.empty() && value.back() != '/' && value.back() != '\\' && value.size() >= SETTING_CAPACITY) value.resize(SETTING_CAPACITY - 1);
  add_slash(value);
}

std::string failure_message(const std::string& what, const std::string& where) {
  return "Error creating " + what + ".  Please make sure " + where +
         " full writing permissions.  Then click Next to continue.";
}

const std::string& data_dir() { return carried_values.data_directory; }

std::string logs_directory() { return "the LOGS (" + data_dir() + ") directory has"; }

// Page 9 in place of a code that a verify.dat holds hashed: it cannot be
// shown, and the step did not change it.
const char* const CODE_UNCHANGED = "the one you logged in with (unchanged)";

// The code to show on page 9: the one the step has just stored (the
// settings file's code in a verify.dat this step wrote, or the code a
// verify.dat of an older version held), else the note that the stored code
// stays: a session, which may be a stolen cookie, never shows the code.
// When the file cannot be read, the initial code.
std::string code_to_show(bool written_now, const std::optional<std::string>& converted) {
  if (converted) return *converted;
  const auto record = read_verify_record(data_dir());
  if (!record) return setup_settings.verification_code;
  if (written_now && code_matches(cut(record->code, SETTING_CAPACITY), setup_settings.verification_code)) {
    return setup_settings.verification_code;
  }
  return CODE_UNCHANGED;
}

}  // namespace

void prepare_installation() {
  take_carried(CARRIED_COUNT);
  // Page 9 and a failure page pass all six on, cleaned.
  for (auto& field : carried) field.present = true;
  WizardValues& v = carried_values;
  remove_space(v.data_directory);
  // An empty LOGS would become "/", the root of the file system.
  if (!v.data_directory.empty()) clean(v.data_directory);
  clean(v.program_address);
  clean(v.banner_directory);
}

Creation create_installation() {
  if (data_dir().empty()) {
    creation_failed("No LOGS directory was given.  Click Next to enter the full system path for your logs directory.",
                    "2");
    return Creation::failed;
  }
  choose_initial_secrets();
  // A data directory with its verify.dat is an installation already: a
  // rerun rewrites its settings and creates only what is missing.
  const bool installed_before = verify_file_present(data_dir());
  // The code of a new verify.dat comes from setup.conf (or is drawn, long
  // enough): a short one is refused before anything is written.
  if (!installed_before) {
    if (auto refusal = new_code_refusal(setup_settings.verification_code)) {
      creation_failed("The verification_code of " + std::string(SETUP_SETTINGS_FILE) + " cannot be used: " +
                          *refusal + "  Change it there, then click Next to continue.",
                      "9");
      return Creation::failed;
    }
  }
  if (!create_blank()) {
    creation_failed(failure_message("blank account", logs_directory()), "9");
    return Creation::failed;
  }
  if (!create_quenby()) {
    creation_failed(failure_message("Quenby account", logs_directory()), "9");
    return Creation::failed;
  }
  if (!create_global()) {
    creation_failed(failure_message("global.dat", "both the LOGS (" + data_dir() + ") directory and the cgi-bin have"),
                    "9");
    return Creation::failed;
  }
  const std::string other = create_other_files();
  if (other != "Good_To_Go") {
    creation_failed(failure_message(other, logs_directory()), "9");
    return Creation::failed;
  }
  const std::optional<std::string> converted = check_verify();
  // The installation stands even when its audit line cannot be written (a
  // full disk, a log the web server may not append to): what was made cannot
  // be half undone, so the page says the line is missing and the error log
  // says why.
  const Status recorded =
      append_audit_entry_in(data_dir(), "setup", installed_before ? "settings rewritten" : "installation created", "");
  installed_page(code_to_show(!installed_before, converted), recorded.ok());
  lower_half();
  return Creation::created;
}
