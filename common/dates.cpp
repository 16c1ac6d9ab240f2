// dates.cpp: date strings month/day/two-digit-year and the day prefix of the
// day log names.
//
// Two forms are written: today's date string with a two-digit day (1/05/03)
// and the canonical form without leading zeros (1/5/03). The readers treat
// both alike; a two-digit year y means 2000 + y below 96 and 1900 + y
// otherwise.
#include "dates.h"

#include "runtime.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace {

int read_field(const std::string& text) { return static_cast<int>(std::strtol(text.c_str(), nullptr, 10)); }

// The month field holds at most 4 characters and the text from the first
// "/" to the end at most 9; longer texts are cut there.
void split_date(const std::string& date, std::string& month, std::string& day, std::string& year) {
  auto slash = date.find('/');
  month = date.substr(0, slash);
  if (month.size() > 4) month.resize(4);
  day.clear();
  year.clear();
  if (slash == std::string::npos) return;
  std::string rest = date.substr(slash + 1, 8);  // the slash counts as the first of the 9
  auto second = rest.find('/');
  day = rest.substr(0, second);
  if (second == std::string::npos) return;
  year = rest.substr(second + 1);
  auto third = year.find('/');
  if (third != std::string::npos) year.resize(third);
}

// A date as compare_dates orders it: year (after the two-digit year rule),
// month, day.
struct DateKey {
  int year = 0, month = 0, day = 0;
  auto operator<=>(const DateKey&) const = default;
};

DateKey key_of(const std::string& date) {
  const CalendarDay d = date_fields(date);
  return {d.year, d.month, d.day};
}

// Appends `n` in decimal, with a leading zero below 10 when `two_digits`.
void append_int(std::string& out, int n, bool two_digits) {
  char buf[16];
  char* end = buf;
  if (two_digits && n >= 0 && n < 10) *end++ = '0';
  end = std::to_chars(end, buf + sizeof buf, n).ptr;
  out.append(buf, end);
}

// The UTC date of a time, worked out without the C library's conversion,
// which reads the time zone even for UTC. The year goes through the
// two-digit year rule, as a date string of that day would.
DateKey utc_date_key(std::time_t t) {
  // Days since 1970-01-01 to a civil date (proleptic Gregorian calendar).
  long long z = t / 86400 - (t % 86400 < 0 ? 1 : 0) + 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const long long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  const int two = static_cast<int>(((year % 100) + 100) % 100);
  return {two < 96 ? 2000 + two : 1900 + two, month, day};
}

}  // namespace

std::string get_date() {
  std::tm tm = local_now();
  std::string out;
  append_int(out, tm.tm_mon + 1, false);
  out += '/';
  append_int(out, tm.tm_mday, true);
  out += '/';
  append_int(out, (tm.tm_year + 1900) % 100, true);
  return out;
}

CalendarDay date_fields(const std::string& date) {
  std::string m, d, y;
  split_date(date, m, d, y);
  const int year = read_field(y);
  return {read_field(m), read_field(d), year < 96 ? year + 2000 : year + 1900};
}

int calculate_month(const std::string& date) {
  std::string m, d, y;
  split_date(date, m, d, y);
  return read_field(m);
}

int calculate_day(const std::string& date) {
  std::string m, d, y;
  split_date(date, m, d, y);
  return read_field(d);
}

int calculate_year(const std::string& date) {
  std::string m, d, y;
  split_date(date, m, d, y);
  int year = read_field(y);
  return year < 96 ? year + 2000 : year + 1900;
}

std::string convert_to_string(int month, int day, int year) {
  // The year arrives with four digits; its third and fourth are written.
  int two = year % 100;
  if (two < 0) two = -two;
  std::string out;
  append_int(out, month, false);
  out += '/';
  append_int(out, day, false);
  out += '/';
  append_int(out, two, true);
  return out;
}

std::string date_filename(const std::string& date) {
  const CalendarDay f = date_fields(date);
  std::string prefix = convert_to_string(f.month, f.day, f.year);
  for (auto& c : prefix) {
    if (c == '/') c = '_';
  }
  prefix += '_';
  return prefix;
}

std::string decrement_date(const std::string& date) {
  const CalendarDay f = date_fields(date);
  const int month = f.month, day = f.day, year = f.year;
  // Every month has 31 days here; a day of 1 (or a malformed day below it)
  // steps to the 31st of the month before, so any walk keeps moving back.
  if (day > 1) return convert_to_string(month, day - 1, year);
  if (month <= 1) return convert_to_string(12, 31, year - 1);
  return convert_to_string(month - 1, 31, year);
}

double get_ratio(double i, double j) {
  if (j == 0) return 0;
  return i / j;
}

int compare_dates(const std::string& a, const std::string& b) {
  const DateKey ka = key_of(a), kb = key_of(b);
  if (ka == kb) return 0;
  return ka < kb ? -1 : 1;
}

AccountSchedule new_account_schedule() {
  const std::tm now = local_now();
  AccountSchedule s;
  s.start = {now.tm_mon + 1, now.tm_mday, now.tm_year + 1900};
  s.end = {s.start.month, (s.start.month == 2 && s.start.day == 29) ? 28 : s.start.day, s.start.year + 1};
  return s;
}

int compare_with_today(const std::string& date) {
  // Every time zone a TZ value can name is less than 26 hours from UTC, so
  // today's local date lies between the UTC dates two days back and two
  // days ahead. A date outside them compares the same in every zone.
  const std::time_t now = current_time();
  constexpr std::time_t MARGIN = 2 * 86400;
  const DateKey first = utc_date_key(now - MARGIN), last = utc_date_key(now + MARGIN);
  // Across the turn of the two-digit years the two bounds are out of order;
  // the zone then decides.
  if (first <= last) {
    const DateKey key = key_of(date);
    if (key < first) return -1;
    if (key > last) return 1;
  }
  return compare_dates(date, get_date());
}
