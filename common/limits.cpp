// limits.cpp: account limit monitoring. An account whose end date has come,
// or whose counts passed a limit, is taken out of every rotation list; its
// files stay and the check never puts it back.
//
// The account record's lines used here: 1 maximum displays, 2 maximum
// clicks, 3 start date, 4 end date (docs/data-files.md).
#include "common.h"

#include <cstdlib>

namespace {

struct Limit {
  std::string text;  // as shown: the line, or "N/A"
  long long value;   // 0: no limit
};

// A missing record ("ERROR") and a line that is empty or begins with a
// blank mean no limit.
Limit read_limit(const std::string& line) {
  if (line == "ERROR" || is_blank(line)) return {"N/A", 0};
  return {line, std::strtoll(line.c_str(), nullptr, 10)};
}

// The account record, read once per check: this runs on every counted
// display and click.
std::optional<std::vector<std::string>> read_record(const std::string& name) {
  return read_lines(LOG_PATH + name + ".inf");
}

// Today is the end date or later. An end date that is no date ("ERROR" of a
// missing record, an empty line) reads as day 0 of 2000 and has therefore
// passed: an account without a readable end date leaves the rotations.
bool has_expired(const std::string& end_date) { return compare_dates(get_date(), end_date) >= 0; }

// The name as it goes into file names, or "" when it cannot be one.
std::string checked_name(const std::string& ad) {
  std::string name = ad;
  remove_ret(name);
  return is_plain_name(name) ? name : std::string();
}

}  // namespace

int monitor_displays(const std::string& ad) {
  const std::string name = checked_name(ad);
  if (name.empty()) return 1;
  return monitor_displays_with(name, read_record(name));
}

int monitor_displays_with(const std::string& ad, const std::optional<std::vector<std::string>>& lines) {
  const std::string name = checked_name(ad);
  if (name.empty()) return 1;
  const Limit displays = read_limit(nth_line(lines, 1));
  const Limit clicks = read_limit(nth_line(lines, 2));
  if (has_expired(nth_line(lines, 4))) {
    remove_from_all_rotations(name);
    return 1;
  }
  if (displays.text[0] == 'N' && clicks.text[0] == 'N') return 1;

  // The limits hold over the account's whole run: from its start date to
  // the end of the current month.
  const std::tm now = local_now();
  const std::string newest = convert_to_string(now.tm_mon + 1, 31, now.tm_year + 1900);
  const DayWalk walk = backward_day_walk_totals(name, newest, nth_line(lines, 3));
  if ((displays.value != 0 && walk.displays > displays.value) || (clicks.value != 0 && walk.clicks > clicks.value)) {
    remove_from_all_rotations(name);
    return 1;
  }
  return 0;
}

int monitor_displays_old(const std::string& AD) {
  const std::string name = checked_name(AD);
  if (name.empty()) return 1;
  const auto record = read_record(name);
  std::string limit_line = nth_line(record, 1);
  cut_to(limit_line, NAME_CAPACITY);
  if (means_none(limit_line)) return 1;
  const long long limit = std::strtoll(limit_line.c_str(), nullptr, 10);
  const auto lifetime = read_whole_file(LOG_PATH + name + ".log");
  if (!lifetime) return 1;
  if (count_log_text(*lifetime).displays >= limit || has_expired(nth_line(record, 4))) {
    remove_from_all_rotations(name);
  }
  return 1;
}
