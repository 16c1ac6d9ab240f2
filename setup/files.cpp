// files.cpp: the creators of step 9, which write the installation's files.
//
// Every file but global.dat is written only when it is absent, so step 9
// can be run again without touching accounts, groups, options or the
// verification code. Every file goes through the shared atomic rewrite: it
// is complete or absent, never half-written. The lines are described in
// docs/data-files.md and docs/setup.md.
#include "setup.h"

#include "code_hash.h"
#include "dates.h"
#include "data_files.h"
#include "file_lines.h"
#include "lists.h"
#include "locked_files.h"
#include "records.h"
#include "settings.h"
#include "robot_filter.h"
#include "signing.h"
#include "verification.h"

#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

const std::string& data_dir() { return carried_values.data_directory; }

bool opens_for_reading(const std::string& filename) {
  int fd = ::open(filename.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Writes `filename` unless it already exists. An existing file is only
// opened, so a rerun needs no write access to what is there. The absence is
// checked again under the file's lock: of two wizards running at once, one
// writes and the other leaves the file alone. Returns 1 when the file exists
// or was written, 0 when it could not be.
int write_when_absent(const std::string& filename, const std::string& content) {
  if (opens_for_reading(filename)) return 1;
  const Status r = replace_file_atomically(filename, [&](const std::optional<std::string>& current) -> std::optional<std::string> {
    if (current) return std::nullopt;
    return content;
  });
  return r.ok() ? 1 : 0;
}

// The four files of a sample account in the order they are probed: .alt,
// .inf, .pas, .url. The first that can be neither found nor written ends it.
int create_account(const std::string& name, const std::string& alt, const AccountRecord& record,
                   const std::string& password, const std::string& banner_file) {
  const std::string& dir = data_dir();
  const AccountUrls urls{setup_settings.home_page, setup_settings.images + banner_file, ""};
  return write_when_absent(account_alt_file(dir, name), account_alt_text(alt)) &&
                 write_when_absent(account_record_file(dir, name), account_record_text(record)) &&
                 write_when_absent(account_password_file(dir, name), account_password_text(password)) &&
                 write_when_absent(account_url_file(dir, name), account_urls_text(urls))
             ? 1
             : 0;
}

// A sample account's record: no limits, the schedule, a banner of 468x60
// without a border, opening in the top window.
AccountRecord sample_record(const std::string& start, const std::string& end, const std::string& text_under,
                            const std::string& notes) {
  return AccountRecord{
      .max_displays = "",
      .max_clicks = "",
      .start_date = start,
      .end_date = end,
      .width = "468",
      .height = "60",
      .text_under = text_under,
      .border = "0",
      .target = "_top",
      .image_attributes = "",
      .link_attributes = "",
      .notes = notes_lines(notes),
  };
}

// A list that must name `entry`: appended once, never re-sorted.
bool list_names(const std::string& filename, const std::string& entry) {
  add_to_file_once(entry, filename);
  return is_in_file(entry, filename) == 1;
}

}  // namespace

int create_blank() {
  return create_account(ERROR_ACCOUNT, DEFAULT_ALT_TEXT,
                        sample_record("1/1/97", "1/1/00", "",
                                      "This is the ERROR account.  If there\n"
                                      "is ever an error selecting a banner for\n"
                                      "display -- this info will be used."),
                        setup_settings.blank_password, "blank_banner.png");
}

int create_quenby() {
  // The sample runs from the day of the installation for a year, like an
  // account made with the new-account form, so a fresh installation shows
  // it at once.
  const AccountSchedule schedule = new_account_schedule();
  const std::string start = convert_to_string(schedule.start.month, schedule.start.day, schedule.start.year);
  const std::string end = convert_to_string(schedule.end.month, schedule.end.day, schedule.end.year);
  return create_account("Quenby", "Click here for powerful ad management!",
                        sample_record(start, end, "<center>Click here for more information</center>",
                                      "Insert your notes here...."),
                        setup_settings.quenby_password, "sample_banner.png");
}

int create_global() {
  const WizardValues& v = carried_values;
  const Settings s{
      .LOG_PATH = v.data_directory,
      .GRAPH_IMAGE = v.graph_bar_url,
      .QUENBY_LOGO = v.logo_url,
      // "unused variable" keeps the administration center in its cookie mode.
      .COOKIE_DEFINED_SERVER = "unused variable",
      .REDIRECT_VIRTUAL_URL_PATH = v.click_program_path,
      .ABS_BANNER = v.banner_directory,
      .ABS_ADDRESS = v.program_address,
      .COOKIE_INT = "2",
      .ZEPRA_HEADER = "Content-type:  text/html",
  };
  return write_file_atomically(global_settings_file(), global_settings_text(s)).ok() ? 1 : 0;
}

std::string create_other_files() {
  const std::string& dir = data_dir();
  const std::string accounts = account_list_file(dir);
  const std::string both = join_lines({"Quenby", ERROR_ACCOUNT});
  if (opens_for_reading(accounts)) {
    // A list the administrator has changed keeps its order; only the two
    // sample names are listed again if they were taken out.
    if (!list_names(accounts, "Quenby") || !list_names(accounts, ERROR_ACCOUNT)) return accounts;
  } else if (!write_when_absent(accounts, both)) {
    return accounts;
  }
  struct File {
    std::string name;
    std::string content;
  };
  const File files[] = {
      {group_list_file(dir), ""},
      {default_group_file(dir), both},
      {statistics_period_file(dir), statistics_period_text(get_date(), "NONE")},
      {javascript_option_file(dir), javascript_option_text(true)},
      {robot_list_file(dir), robot_list_text(default_robot_list())},
  };
  for (const auto& file : files) {
    if (!write_when_absent(file.name, file.content)) return file.name;
  }
  // The code is stored hashed; a hash is made only for a verify.dat that is
  // not there yet.
  if (!opens_for_reading(verify_file(dir))) {
    const auto record = new_verify_record(setup_settings.verification_code, setup_settings.address_prefix);
    if (!record || !write_when_absent(verify_file(dir), verify_record_text(*record))) return verify_file(dir);
  }
  // The secret key of the signed banner addresses, made now so that no page
  // view has to make it; an existing key stays.
  if (!signing_key(dir)) return signing_key_file(dir);
  return "Good_To_Go";
}

std::optional<std::string> check_verify() {
  std::optional<std::string> converted;
  replace_file_atomically(verify_file(data_dir()), [&](const std::optional<std::string>& current) -> std::optional<std::string> {
    converted.reset();
    // An empty file has no first line to convert and is left alone.
    if (!current || current->empty()) return std::nullopt;
    VerifyRecord record = parse_verify_record(split_lines(*current));
    const std::string line = cut(record.code, 298);
    const StoredCodeForm form = stored_code_form(line);
    if (form == StoredCodeForm::hashed) return std::nullopt;
    std::string code = line;
    decode_cookie(code);
    // A plain code switches the address check off; the scrambled form keeps
    // the address setting it had.
    auto hashed = new_verify_record(code, setup_settings.address_prefix);
    if (!hashed) return std::nullopt;
    if (form == StoredCodeForm::scrambled) {
      hashed->address_check = record.address_check;
      hashed->address_prefix = record.address_prefix;
    }
    converted = code;
    return verify_record_text(*hashed);
  });
  return converted;
}
