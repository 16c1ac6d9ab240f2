// option_actions.cpp: the forms of the options page. The header and the
// click-tracking mode rewrite global.dat (working directory), the pop-up
// switch java.dat, the statistics period date_str.dat, and the verification
// code and the address check verify.dat. Every file is replaced whole, so a
// request that reads it at that moment sees the old or the new settings.
#include "updater.h"

#include "data_files.h"
#include "locked_files.h"

#include <cstdio>
#include <vector>

namespace {

// Writes global.dat: the settings as loaded, "unused variable" on line 4
// (which turns cookie authentication on again), the given lines 8 and 9.
int write_global_dat(const std::string& cookie_mode, const std::string& header) {
  Settings next = settings();
  next.COOKIE_DEFINED_SERVER = "unused variable";
  next.COOKIE_INT = cookie_mode;
  next.ZEPRA_HEADER = header;
  if (!write_file_atomically(global_settings_file(), global_settings_text(next)).ok()) {
    emit(std::string(HTML_HEADER) +
               "<html><body bgcolor=white><h1>ERROR</h1><p>Unable to write to global.dat file in cgi-bin "
               "directory... make sure BOTH the directory and the file has permission for writing and then try "
               "again");
    return ANSWERED;
  }
  print_location_main();
  return ANSWERED;
}

int print_verify_failure(const char* what) {
  emit("Content-type:  text/plain\n\nUnable to open the data file for " + std::string(what) + ". " +
             verify_file(data_directory()) + "\n");
  return ANSWERED;
}

// Rewrites verify.dat under its lock: `change` edits the record read from
// its current lines. Returns 0 when it was replaced; otherwise prints the
// failure and returns ANSWERED. A missing file is not created: its first
// line, the code, would be made up.
int rewrite_verify(const std::function<void(VerifyRecord&)>& change) {
  const std::string file = verify_file(data_directory());
  if (!read_whole_file(file)) return print_verify_failure("reading");
  bool missing = false;
  const Status r = replace_file_atomically(file, [&](const std::optional<std::string>& current) -> std::optional<std::string> {
    if (!current) {
      missing = true;
      return std::nullopt;
    }
    VerifyRecord record = parse_verify_record(split_lines(*current));
    change(record);
    return verify_record_text(record);
  });
  if (missing) return print_verify_failure("reading");
  if (!r.changed()) return print_verify_failure("writing");
  return 0;
}

}  // namespace

int set_header(const std::string&, const std::string&, const std::string&) {
  std::string header = parse_or_empty("CONTENT") == "none" ? "" : "Content-type:  text/html";
  return write_global_dat(std::to_string(settings().cookie), header);
}

int set_cookie_mode(const std::string&, const std::string&, const std::string&) {
  std::string mode = parse_or_empty("COOKIE");
  if (holds_line_break(mode)) return refuse_line_break("COOKIE");
  return write_global_dat(mode, settings().ZEPRA_HEADER);
}

// A setting of the data directory that could not be written keeps its old
// file whole; the answer says so.
int write_setting(const std::string& file, const std::string& content, const std::string& what) {
  if (!write_file_atomically(file, content).ok()) {
    // Named as it stands in the data directory.
    const std::string name = file.substr(std::min(file.size(), data_directory().size()));
    print_error_page("ERROR", what + " was not changed: " + name +
                                  " could not be written in the data directory (the disk may be full, or the "
                                  "directory may not be writable).");
    return ANSWERED;
  }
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
  // A code no request can present, or whose scrambled form could hold a line
  // end, would lock the administrator out; a short one is guessed.
  if (auto refusal = new_code_refusal(new_code)) {
    print_error_page("ERROR", *refusal + " The code was not changed.");
    return ANSWERED;
  }
  int r = rewrite_verify([&](VerifyRecord& record) {
    record.code = encode_cookie(new_code);
    cut_to(record.address_check, NAME_CAPACITY);
    cut_to(record.address_prefix, NAME_CAPACITY);
  });
  if (r) return r;
  // Set whatever cookie_auth says, so that in the cookie mode the
  // administrator stays logged in with the new code.
  emit(x10x_cookie_line(new_code));
  print_location_main();
  return ANSWERED;
}

// The options page sends the address prefix in the field USERNAME.
int set_ip_check(const std::string& address_prefix, const std::string&, const std::string&) {
  if (holds_line_break(address_prefix)) return refuse_line_break("USERNAME");
  const char* status = parse_or_empty("STATUS") == "ON" ? "ENABLED" : "DISABLED";
  int r = rewrite_verify([&](VerifyRecord& record) {
    record.address_check = status;
    record.address_prefix = address_prefix;
  });
  if (r) return r;
  print_location_main();
  return ANSWERED;
}
