// option_actions.cpp: the forms of the options page. The header and the
// click-tracking mode rewrite global.dat (working directory), the pop-up
// switch java.dat, the statistics period date_str.dat, and the verification
// code and the address check verify.dat. Every file is replaced whole, so a
// request that reads it at that moment sees the old or the new settings.
#include "updater.h"

#include "audit_log.h"
#include "changes.h"
#include "robot_filter.h"

#include <cstdio>
#include <vector>

namespace {

// The nine lines of global.dat: the settings as loaded, "unused variable" on
// line 4 (which turns cookie authentication on again), the given lines 8
// and 9.
std::string global_dat_text(const std::string& line8, const std::string& line9) {
  const std::string* loaded[] = {&LOG_PATH, &GRAPH_IMAGE, &QUENBY_LOGO};
  std::string text;
  for (const auto* v : loaded) text += *v + "\n";
  text += "unused variable\n";
  text += REDIRECT_VIRTUAL_URL_PATH + "\n" + ABS_BANNER + "\n" + ABS_ADDRESS + "\n";
  return text + line8 + "\n" + line9 + "\n";
}

int write_global_dat(const std::string& line8, const std::string& line9) {
  // A change that cannot be put on record is taken back and answered as
  // one that could not be written.
  FileChanges change;
  if (!change.write("global.dat", global_dat_text(line8, line9)) ||
      !append_audit_entry("morrel", "options saved", "", {"global.dat"})) {
    change.undo();
    emit(std::string(HTML_HEADER) +
               "<html><body bgcolor=white><h1>ERROR</h1><p>Unable to write to global.dat file in cgi-bin "
               "directory... make sure BOTH the directory and the file has permission for writing and then try "
               "again");
    return ANSWERED;
  }
  print_location_main();
  return ANSWERED;
}

std::string verify_file() { return LOG_PATH + "verify.dat"; }

int print_verify_failure(const char* what) {
  emit("Content-type:  text/plain\n\nUnable to open the data file for " + std::string(what) + ". " +
             verify_file() + "\n");
  return ANSWERED;
}

std::string line_of(const std::vector<std::string>& lines, std::size_t i, std::size_t limit) {
  std::string line = i < lines.size() ? lines[i] : std::string();
  return cut_to(line, limit);
}

// Rewrites verify.dat under its lock from its current lines and puts the
// change on record as `action`. Returns 0 when both were done; otherwise
// the file is as it was, the failure printed, and ANSWERED returned. A
// missing file is not created: its first line, the code, would be made up.
int rewrite_verify(const std::function<std::string(const std::vector<std::string>&)>& next, const std::string& action,
                   const std::vector<std::string>& fields = {}) {
  if (!read_whole_file(verify_file())) return print_verify_failure("reading");
  bool missing = false;
  FileChanges change;
  bool written = change.rewrite(verify_file(), [&](const std::optional<std::string>& current) -> std::optional<std::string> {
    if (!current) {
      missing = true;
      return std::nullopt;
    }
    return next(split_lines(*current));
  });
  if (missing) return print_verify_failure("reading");
  if (!written || !append_audit_entry("morrel", action, "", fields)) {
    change.undo();
    return print_verify_failure("writing");
  }
  return 0;
}

}  // namespace

int set_header(const std::string&, const std::string&, const std::string&) {
  std::string header = parse_or_empty("CONTENT") == "none" ? "" : "Content-type:  text/html";
  return write_global_dat(std::to_string(cookie), header);
}

int set_cookie_mode(const std::string&, const std::string&, const std::string&) {
  std::string mode = parse_or_empty("COOKIE");
  if (holds_line_break(mode)) return refuse_line_break("COOKIE");
  return write_global_dat(mode, ZEPRA_HEADER);
}

// A setting of the data directory that could not be written keeps its old
// file whole; the answer says so.
int write_setting(const std::string& file, const std::string& content, const std::string& what) {
  FileChanges change;
  if (!change.write(LOG_PATH + file, content) || !append_audit_entry("morrel", "options saved", "", {file})) {
    change.undo();
    print_error_page("ERROR", what + " was not changed: " + file +
                                  " could not be written in the data directory (the disk may be full, or the "
                                  "directory may not be writable).");
    return ANSWERED;
  }
  print_location_main();
  return ANSWERED;
}

int set_java(const std::string&, const std::string&, const std::string&) {
  return write_setting("java.dat", parse_or_empty("JAVA") == "Enabled" ? "Enabled\n" : "Disabled\n",
                       "The pop-up setting");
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
  return write_setting("date_str.dat", first + "\n" + last + "\n", "The statistics period");
}

int set_verify(const std::string& USERNAME, const std::string&, const std::string&) {
  // A code no request can present, or whose scrambled form could hold a line
  // end, would lock the administrator out; a short one is guessed.
  if (auto refusal = new_code_refusal(USERNAME)) {
    print_error_page("ERROR", *refusal + " The code was not changed.");
    return ANSWERED;
  }
  int r = rewrite_verify([&](const std::vector<std::string>& lines) {
    return encode_cookie(USERNAME) + "\n" + line_of(lines, 1, NAME_CAPACITY) + "\n" + line_of(lines, 2, NAME_CAPACITY) + "\n";
  }, "code changed");
  if (r) return r;
  // Set whatever cookie_auth says, so that in the cookie mode the
  // administrator stays logged in with the new code.
  emit(x10x_cookie_line(USERNAME));
  print_location_main();
  return ANSWERED;
}

int set_ip_check(const std::string& USERNAME, const std::string&, const std::string&) {
  if (holds_line_break(USERNAME)) return refuse_line_break("USERNAME");
  const char* status = parse_or_empty("STATUS") == "ON" ? "ENABLED" : "DISABLED";
  int r = rewrite_verify([&](const std::vector<std::string>& lines) {
    return line_of(lines, 0, std::string::npos) + "\n" + status + "\n" + USERNAME + "\n";
  }, "options saved", {"address check"});
  if (r) return r;
  print_location_main();
  return ANSWERED;
}

int set_robot_filter(const std::string&, const std::string&, const std::string&) {
  const bool on = parse_or_empty("ROBOTS") == "Enabled";
  FileChanges change;
  const bool written = change.rewrite(robot_list_file_name(), [&](const std::optional<std::string>& current) {
    RobotList list = parse_robot_list(current);
    list.enabled = on;
    return std::optional<std::string>(robot_list_text(list));
  });
  if (!written || !append_audit_entry("morrel", "options saved", "", {"robots.dat"})) {
    change.undo();
    print_error_page("ERROR", "The robot filter was not changed: robots.dat could not be written in the data "
                              "directory (the disk may be full, or the directory may not be writable).");
    return ANSWERED;
  }
  print_location_main();
  return ANSWERED;
}
