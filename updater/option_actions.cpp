// option_actions.cpp: the forms of the options page. The header and the
// click-tracking mode rewrite global.dat (working directory), the pop-up
// switch java.dat, the statistics period date_str.dat, and the verification
// code and the address check verify.dat. Every file is replaced whole, so a
// request that reads it at that moment sees the old or the new settings.
#include "updater.h"

#include "code_hash.h"
#include "page_frame.h"

#include "audit_log.h"
#include "changes.h"
#include "data_files.h"
#include "locked_files.h"
#include "robot_filter.h"
#include "runtime.h"
#include "sessions.h"

#include <cstdio>
#include <vector>

namespace {

// Writes global.dat: the settings as loaded, "unused variable" on line 4
// (which turns cookie authentication on again), the given lines 8 and 9.
// `what` is the notice of the change.
int write_global_dat(const std::string& cookie_mode, const std::string& header, const std::string& what) {
  Settings next = settings();
  next.COOKIE_DEFINED_SERVER = "unused variable";
  next.COOKIE_INT = cookie_mode;
  next.ZEPRA_HEADER = header;
  // A change that cannot be put on record is taken back and answered as
  // one that could not be written.
  FileChanges change;
  if (!change.write(global_settings_file(), global_settings_text(next)) ||
      !append_audit_entry("morrel", "options saved", "", {global_settings_file()}).ok()) {
    change.undo();
    emit(std::string(HTML_HEADER) + document_start("ERROR") +
         "<main><h1>ERROR</h1><p>Unable to write to global.dat file in cgi-bin "
         "directory... make sure BOTH the directory and the file has permission for writing and then try "
         "again</p>" + ERROR_PAGE_LINKS + "</main>" + document_end());
    return ANSWERED;
  }
  note_change(what);
  print_location_main();
  return ANSWERED;
}

int print_verify_failure(const char* what) {
  emit("Content-type:  text/plain\n" + PAGE_POLICY + "\nUnable to open the data file for " + std::string(what) +
       ". " + verify_file(data_directory()) + "\n");
  return ANSWERED;
}

// Rewrites verify.dat under its lock: `edit` changes the record read from
// its current lines, and the change goes on record as `action`. Returns 0
// when both were done; otherwise the file is as it was, the failure
// printed, and ANSWERED returned. A missing file is not created: its first
// line, the code, would be made up.
int rewrite_verify(const std::function<void(VerifyRecord&)>& edit, const std::string& action,
                   const std::vector<std::string>& fields = {}) {
  const std::string file = verify_file(data_directory());
  if (!read_whole_file(file)) return print_verify_failure("reading");
  bool missing = false;
  FileChanges change;
  const bool written = change.rewrite(file, [&](const std::optional<std::string>& current) -> std::optional<std::string> {
    if (!current) {
      missing = true;
      return std::nullopt;
    }
    VerifyRecord record = parse_verify_record(split_lines(*current));
    edit(record);
    return verify_record_text(record);
  });
  if (missing) return print_verify_failure("reading");
  if (!written || !append_audit_entry("morrel", action, "", fields).ok()) {
    change.undo();
    return print_verify_failure("writing");
  }
  return 0;
}

}  // namespace

int set_header(const std::string&, const std::string&, const std::string&) {
  std::string header = parse_or_empty("CONTENT") == "none" ? "" : "Content-type:  text/html";
  return write_global_dat(std::to_string(settings().cookie), header,
                          header.empty() ? "The ad server now prints no header line." : "The ad server's header line is \"" + header + "\".");
}

int set_cookie_mode(const std::string&, const std::string&, const std::string&) {
  std::string mode = parse_or_empty("COOKIE");
  if (holds_line_break(mode)) return refuse_line_break("COOKIE");
  return write_global_dat(mode, settings().ZEPRA_HEADER, "The cookie option was saved (" + mode + ").");
}

// A setting of the data directory that could not be written keeps its old
// file whole; the answer says so.
int write_setting(const std::string& file, const std::string& content, const std::string& what) {
  // Named as it stands in the data directory.
  const std::string name = file.substr(std::min(file.size(), data_directory().size()));
  FileChanges change;
  if (!change.write(file, content) || !append_audit_entry("morrel", "options saved", "", {name}).ok()) {
    change.undo();
    print_error_page("ERROR", what + " was not changed: " + name +
                                  " could not be written in the data directory (the disk may be full, or the "
                                  "directory may not be writable).");
    return ANSWERED;
  }
  note_change(what + " was saved.");
  print_location_main();
  return ANSWERED;
}

int set_java(const std::string&, const std::string&, const std::string&) {
  return write_setting(javascript_option_file(data_directory()),
                       javascript_option_text(parse_or_empty("JAVA") == "Enabled"), "The pop-up setting");
}

int set_date_str(const std::string&, const std::string&, const std::string&) {
  // The field names run opposite to their meaning: END is the first day of
  // the period (line 1), START the last (line 2).
  std::string first = form_date(parse_or_empty("ENDMO"), parse_or_empty("ENDDAY"), parse_or_empty("ENDYR"));
  std::string last = parse_or_empty("CURRENT").starts_with("1")
                         ? "NONE"
                         : form_date(parse_or_empty("STARTMO"), parse_or_empty("STARTDAY"), parse_or_empty("STARTYR"));
  if (holds_line_break(first)) return refuse_line_break("ENDMO/ENDDAY/ENDYR");
  if (holds_line_break(last)) return refuse_line_break("STARTMO/STARTDAY/STARTYR");
  return write_setting(statistics_period_file(data_directory()), statistics_period_text(first, last),
                       "The statistics period");
}

// The options page sends the new code in the field USERNAME.
int set_verify(const std::string& new_code, const std::string&, const std::string&) {
  // A code no request can present, or one that could not be typed again,
  // would lock the administrator out; a short or blank one is guessed.
  if (auto refusal = new_code_refusal(new_code)) {
    print_error_page("ERROR", *refusal + " The code was not changed.");
    return ANSWERED;
  }
  const auto hashed = hash_code(new_code);
  if (!hashed) {
    print_error_page("ERROR", "The code was not changed: the system could not hash it.");
    return ANSWERED;
  }
  int r = rewrite_verify([&](VerifyRecord& record) {
    record.code = *hashed;
    cut_to(record.address_check, NAME_CAPACITY);
    cut_to(record.address_prefix, NAME_CAPACITY);
  }, "code changed");
  if (r) return r;
  // The new code has ended every session, this one too. The cookie of a
  // new one is set whatever cookie_auth says, so that in the cookie mode
  // the administrator stays logged in; the cookieless mode's address still
  // carries the ended session, so the next page asks for the new code.
  if (auto token = start_session(data_directory(), *hashed, current_time())) {
    set_session_cookie_header(x10x_cookie_line(*token));
  } else {
    set_session_cookie_header(x10x_clearing_line());
  }
  note_change("The verification code was changed.");
  print_location_main();
  return ANSWERED;
}

int end_sessions(const std::string&, const std::string&, const std::string&) {
  if (!end_all_sessions(data_directory())) {
    print_error_page("ERROR", "You were not logged out: " + session_key_file(data_directory()) +
                                  " could not be written (the disk may be full, or the directory may not be "
                                  "writable).");
    return ANSWERED;
  }
  // On record, but never taken back when the record fails: that would give
  // every ended session (a stolen cookie too) back. The failure is on
  // standard error.
  append_audit_entry("morrel", "sessions ended", "");
  // Every session has ended: the address leads to the login, and carries
  // none.
  set_session_cookie_header(x10x_clearing_line());
  emit(location_answer(program_url("halvik")));
  return ANSWERED;
}

// The options page sends the address prefix in the field USERNAME.
int set_ip_check(const std::string& address_prefix, const std::string&, const std::string&) {
  if (holds_line_break(address_prefix)) return refuse_line_break("USERNAME");
  const char* status = parse_or_empty("STATUS") == "ON" ? "ENABLED" : "DISABLED";
  int r = rewrite_verify([&](VerifyRecord& record) {
    record.address_check = status;
    record.address_prefix = address_prefix;
  }, "options saved", {"address check"});
  if (r) return r;
  note_change(std::string("The IP Security Check was saved: ") + status + ".");
  print_location_main();
  return ANSWERED;
}

int set_robot_filter(const std::string&, const std::string&, const std::string&) {
  const bool on = parse_or_empty("ROBOTS") == "Enabled";
  FileChanges change;
  const bool written = change.rewrite(robot_list_file(data_directory()), [&](const std::optional<std::string>& current) {
    RobotList list = parse_robot_list(current);
    list.enabled = on;
    return std::optional<std::string>(robot_list_text(list));
  });
  if (!written || !append_audit_entry("morrel", "options saved", "", {"robots.dat"}).ok()) {
    change.undo();
    print_error_page("ERROR", "The robot filter was not changed: robots.dat could not be written in the data "
                              "directory (the disk may be full, or the directory may not be writable).");
    return ANSWERED;
  }
  note_change(std::string("The robot filter was switched ") + (on ? "on." : "off."));
  print_location_main();
  return ANSWERED;
}
