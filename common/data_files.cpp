// data_files.cpp: the names of the installation's files (data_files.h).
#include "data_files.h"

#include "dates.h"

#include <cctype>
#include <charconv>

namespace {

// Joins the three parts as they stand and adds no separator, so `dir` has to bring its own
// trailing slash: "data/", "acme" and ".inf" give data/acme.inf.
std::string account_file(const std::string& dir, const std::string& account, const char* extension) {
  std::string name = dir;
  name += account;
  name += extension;
  return name;
}

// Appends "<n>_" as convert_to_string writes a number (no leading zero), or
// with two digits for the year.
void append_name_number(std::string& s, int n, bool two_digits) {
  // An int takes at most 11 characters with its sign, and the extra zero comes only before a
  // single digit, so to_chars cannot run out of room and its error code is not looked at.
  char buf[16];
  char* end = buf;
  if (two_digits && n >= 0 && n < 10) *end++ = '0';
  end = std::to_chars(end, buf + sizeof buf, n).ptr;
  s.append(buf, end);
  s += '_';
}

// Reads "%d_" at `pos` exactly as append_name_number writes it (no leading
// zero, no plus sign); false when the text there is not such a number.
bool read_name_number(std::string_view name, std::size_t& pos, int& value) {
  std::size_t start = pos;
  bool negative = pos < name.size() && name[pos] == '-';
  if (negative) ++pos;
  std::size_t digits = pos;
  while (pos < name.size() && std::isdigit(static_cast<unsigned char>(name[pos]))) ++pos;
  std::size_t count = pos - digits;
  // Nine digits at most keep `value` inside an int (999999999 is below 2147483647).
  if (count == 0 || count > 9 || pos >= name.size() || name[pos] != '_') return false;
  // A lone "0" passes, but "05" and "-0" do not, since the writer never produces them; each number
  // thus has one spelling.
  if (name[digits] == '0' && (count > 1 || negative)) return false;
  value = 0;
  for (std::size_t i = digits; i < pos; ++i) value = value * 10 + (name[i] - '0');
  if (negative) value = -value;
  // Steps over the underscore, so that the next field starts at `pos`.
  ++pos;
  return pos > start;
}

// Shared by the function that writes the name and the one that parses it, so a change here reaches
// both.
constexpr std::string_view DAY_LOG_EXTENSION = ".dly";
constexpr std::string_view USED_EXTENSION = ".used";

}  // namespace

std::string global_settings_file() { return "global.dat"; }

std::string javascript_option_file(const std::string& dir) { return dir + "java.dat"; }
std::string statistics_period_file(const std::string& dir) { return dir + "date_str.dat"; }
std::string verify_file(const std::string& dir) { return dir + "verify.dat"; }
std::string signing_option_file(const std::string& dir) { return dir + "signing.dat"; }
std::string signing_key_file(const std::string& dir) { return dir + "signing.key"; }
std::string session_key_file(const std::string& dir) { return dir + "session.key"; }
std::string session_setting_file(const std::string& dir) { return dir + "session.dat"; }

std::string account_list_file(const std::string& dir) { return dir + "quenby.dat"; }
std::string group_list_file(const std::string& dir) { return dir + "quengrp.dat"; }
std::string rotation_list_file(const std::string& dir, const std::string& group_file_name) {
  return account_file(dir, group_file_name, ".grp");
}
std::string default_group_file(const std::string& dir) { return rotation_list_file(dir, DEFAULT_GROUP); }

std::string account_record_file(const std::string& dir, const std::string& account) { return account_file(dir, account, ".inf"); }
std::string account_url_file(const std::string& dir, const std::string& account) { return account_file(dir, account, ".url"); }
std::string account_alt_file(const std::string& dir, const std::string& account) { return account_file(dir, account, ".alt"); }
std::string account_password_file(const std::string& dir, const std::string& account) { return account_file(dir, account, ".pas"); }
std::string lifetime_log_file(const std::string& dir, const std::string& account) { return account_file(dir, account, ".log"); }
std::string summary_file(const std::string& dir, const std::string& account) { return account_file(dir, account, ".sum"); }
std::string display_cap_file(const std::string& dir, const std::string& account) { return account_file(dir, account, ".cap"); }

std::string day_log_file(const std::string& dir, const std::string& date, const std::string& account) {
  // date_filename brings the canonical form and the closing underscore: 1/05/03 and 1/5/03 both
  // give 1_5_03_.
  std::string name = dir + date_filename(date);
  // Without a line feed find returns npos, and append then takes the whole name.
  name.append(account, 0, account.find('\n'));
  name += DAY_LOG_EXTENSION;
  return name;
}

// Adds to what `out` already holds, so the caller can put a directory or name prefix there first.
// The account is written whole, not cut at a line feed as in day_log_file.
void append_day_log_name(std::string& out, int month, int day, int two_digit_year, std::string_view account) {
  append_name_number(out, month, false);
  append_name_number(out, day, false);
  append_name_number(out, two_digit_year, true);
  out += account;
  out += DAY_LOG_EXTENSION;
}

// `out.account` is a view into `name` and lasts only as long as that text, which is why
// list_day_logs copies it for its index. On false, `out` may be partly filled.
bool parse_day_log_name(std::string_view name, DayLogName& out) {
  const std::string_view ext = DAY_LOG_EXTENSION;
  if (name.size() <= ext.size() || name.substr(name.size() - ext.size()) != ext) return false;
  std::size_t pos = 0;
  if (!read_name_number(name, pos, out.month) || !read_name_number(name, pos, out.day)) return false;
  // The year is read by hand because read_name_number refuses the leading zero of "03_". The
  // length test comes first, as it guards the three indexed characters.
  if (pos + 3 > name.size() || !std::isdigit(static_cast<unsigned char>(name[pos])) ||
      !std::isdigit(static_cast<unsigned char>(name[pos + 1])) || name[pos + 2] != '_')
    return false;
  out.two_digit_year = (name[pos] - '0') * 10 + (name[pos + 1] - '0');
  pos += 3;
  // Keeps the unsigned length below from wrapping. With `pos` exactly at the extension, as in
  // 1_5_03_.dly, the account is empty and the name still parses.
  if (pos > name.size() - ext.size()) return false;
  out.account = name.substr(pos, name.size() - ext.size() - pos);
  return true;
}

std::string display_record_file(const std::string& dir, int number) {
  return dir + "shown_" + std::to_string(number) + ".dsp";
}

std::string robot_list_file(const std::string& dir) { return dir + "robots.dat"; }
std::string left_out_count_file(const std::string& dir, const std::string& date) {
  // Shares the day prefix of the day logs, but the .cnt ending makes parse_day_log_name pass it
  // over.
  return dir + date_filename(date) + "left_out.cnt";
}

std::string audit_log_file(const std::string& dir) { return dir + "audit.log"; }

// The trailing slash is needed: used_addresses_file appends the file name directly.
std::string used_addresses_directory(const std::string& dir) { return dir + "used/"; }

std::string used_addresses_file(const std::string& dir, std::string_view kind, long long start) {
  std::string name = used_addresses_directory(dir);
  name += kind;
  name += '_';
  name += std::to_string(start);
  name += USED_EXTENSION;
  return name;
}

bool parse_used_addresses_name(std::string_view name, std::string_view kind, long long& start) {
  // The underscore right after `kind` stops a kind from matching a longer one that begins the same
  // way.
  if (!name.starts_with(kind) || name.size() <= kind.size() || name[kind.size()] != '_' ||
      !name.ends_with(USED_EXTENSION))
    return false;
  const std::size_t from = kind.size() + 1;
  if (name.size() < from + USED_EXTENSION.size()) return false;
  const std::string_view digits = name.substr(from, name.size() - from - USED_EXTENSION.size());
  // Eighteen digits always fit a long long, so the loop needs no overflow test.
  if (digits.empty() || digits.size() > 18) return false;
  long long value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  // Set only on success; a refused name leaves the caller's `start` as it was.
  start = value;
  return true;
}

// "data/" gives "data" and "", "data/x_" gives "data" and "x_", and "x_" gives "." and "x_". The
// day walk strips the second part from each listed entry before parsing it.
DataDirectoryParts data_directory_parts(const std::string& dir) {
  const auto slash = dir.rfind('/');
  if (slash == std::string::npos) return {".", dir};
  return {dir.substr(0, slash == 0 ? 1 : slash), dir.substr(slash + 1)};  // "/" for the root
}
