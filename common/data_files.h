// data_files.h: the name of every file of the installation. Nothing else
// builds a data file's path: a reader or a writer asks here, passing the
// data directory (Settings::LOG_PATH, settings.h, or the directory a
// program works on), and the files' lines are owned by their records
// (records.h, settings.h, verification.h, logs.h, summary.h). The formats:
// docs/data-files.md.
//
// The data directory is a prefix, as global.dat stores it: normally a
// directory ending in "/", and the start of every file name. No function
// here checks a name: a caller that takes an account or group name from a
// request checks it with is_plain_name (request.h) first.
#pragma once

#include <string>
#include <string_view>

// The default group: served when a page has no group of its own, and the
// rotation of every account the editor puts in the default pool. Its list
// is defaultgp.grp; quengrp.dat never lists it.
inline constexpr const char* DEFAULT_GROUP = "defaultgp";

// ---------------------------------------------------------------------------
// The working directory
// ---------------------------------------------------------------------------

// global.dat, in the programs' working directory (the CGI directory).
std::string global_settings_file();

// ---------------------------------------------------------------------------
// Option files of the data directory
// ---------------------------------------------------------------------------

std::string javascript_option_file(const std::string& dir);  // java.dat
std::string statistics_period_file(const std::string& dir);  // date_str.dat
std::string verify_file(const std::string& dir);             // verify.dat
std::string signing_option_file(const std::string& dir);     // signing.dat
std::string signing_key_file(const std::string& dir);        // signing.key
std::string session_key_file(const std::string& dir);        // session.key
std::string session_setting_file(const std::string& dir);    // session.dat

// ---------------------------------------------------------------------------
// Lists
// ---------------------------------------------------------------------------

std::string account_list_file(const std::string& dir);  // quenby.dat
std::string group_list_file(const std::string& dir);    // quengrp.dat
// The rotation list of a group whose file name (get_group_file_name,
// lists.h) is `group_file_name`: <name>.grp.
std::string rotation_list_file(const std::string& dir, const std::string& group_file_name);
// defaultgp.grp.
std::string default_group_file(const std::string& dir);

// ---------------------------------------------------------------------------
// An account's files
// ---------------------------------------------------------------------------

std::string account_record_file(const std::string& dir, const std::string& account);    // <name>.inf
std::string account_url_file(const std::string& dir, const std::string& account);       // <name>.url
std::string account_alt_file(const std::string& dir, const std::string& account);       // <name>.alt
std::string account_password_file(const std::string& dir, const std::string& account);  // <name>.pas
std::string lifetime_log_file(const std::string& dir, const std::string& account);      // <name>.log
std::string summary_file(const std::string& dir, const std::string& account);           // <name>.sum
// The cap on an account's displays per visitor per day (visitor_cap.h).
std::string display_cap_file(const std::string& dir, const std::string& account);       // <name>.cap

// The day log of `account` on the day of the date string `date` (either
// form): <M>_<D>_<YY>_<name>.dly, the day prefix of the canonical date. The
// account is taken up to its first line feed.
std::string day_log_file(const std::string& dir, const std::string& date, const std::string& account);
// Appends the name of a day log without the directory, as day_log_file
// writes it, for a day whose month, day and two-digit year are given as
// numbers (day 1 to 99999): the walk names many days' logs this way.
void append_day_log_name(std::string& out, int month, int day, int two_digit_year, std::string_view account);
// A day log's name as a listing of the data directory shows it (without the
// directory's own name prefix): its day, as the name writes it, and its
// account.
struct DayLogName {
  int month = 0, day = 0, two_digit_year = 0;
  std::string_view account;
};
// Reads "<M>_<D>_<YY>_<account>.dly" exactly as append_day_log_name writes
// it; false for any other file.
bool parse_day_log_name(std::string_view name, DayLogName& out);

// ---------------------------------------------------------------------------
// The image and click programs' own files
// ---------------------------------------------------------------------------

// The display numbers, 1 to DISPLAY_NUMBERS: the image and the click
// address of a page view carry one, drawn at random, and each number has a
// display record, which remembers the account it showed last.
inline constexpr int DISPLAY_NUMBERS = 500;
// The display record of display number `number`: shown_<n>.dsp.
std::string display_record_file(const std::string& dir, int number);
// The directory of the record of used addresses: used/ (signing.h).
std::string used_addresses_directory(const std::string& dir);
// A file of that record in it: <kind>_<start>.used, `kind` "displays" or
// "clicks".
std::string used_addresses_file(const std::string& dir, std::string_view kind, long long start);
// The start of the stretch that the name of a file of kind `kind` in that
// directory shows; false for any other name.
bool parse_used_addresses_name(std::string_view name, std::string_view kind, long long& start);

// The robot list of the requests that count nothing (robot_filter.h):
// robots.dat.
std::string robot_list_file(const std::string& dir);
// The count of the requests left out on the day of the date string `date`
// (either form): <M>_<D>_<YY>_left_out.cnt, the day prefix of a day log.
std::string left_out_count_file(const std::string& dir, const std::string& date);

// ---------------------------------------------------------------------------
// The record of administrative changes
// ---------------------------------------------------------------------------

// audit.log (audit_log.h).
std::string audit_log_file(const std::string& dir);

// ---------------------------------------------------------------------------
// The data directory itself
// ---------------------------------------------------------------------------

// The data directory prefix split into the directory to list ("." when it
// names none, "/" for the root) and the start that every file name of it
// has after that directory (normally "").
struct DataDirectoryParts {
  std::string directory, name_prefix;
};
DataDirectoryParts data_directory_parts(const std::string& dir);
