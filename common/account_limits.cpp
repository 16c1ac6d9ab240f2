// account_limits.cpp: account limit monitoring (account_limits.h).
//
// The record's lines used here: 1 maximum displays, 2 maximum clicks, 3
// start date, 4 end date.
#include "account_limits.h"

#include "dates.h"
#include "lists.h"
#include "request.h"
#include "summary.h"

#include <cstdlib>

namespace {

// The limit of a stored line: its leading number; 0 (no limit) for a line
// that is empty, begins with a blank or with "N".
long long read_limit(const std::string& stored) {
  const std::string line = cut(stored, LINE_CAPACITY);
  if (is_blank(line) || line[0] == 'N') return 0;
  return std::strtoll(line.c_str(), nullptr, 10);
}

// Today is the end date or later. An end date that is no date (an empty
// line) reads as day 0 of 2000 and has therefore passed: an account without
// a readable end date leaves the rotations.
bool has_expired(const std::string& end_date) { return compare_dates(get_date(), cut(end_date, LINE_CAPACITY)) >= 0; }

bool reached(long long limit, long long count) { return limit > 0 && count >= limit; }

}  // namespace

AccountLimits limits_of(const AccountRecord& record) {
  return {read_limit(record.max_displays), read_limit(record.max_clicks)};
}

bool account_is_done(const AccountRecord& record, const std::optional<LogCounts>& run) {
  if (has_expired(record.end_date)) return true;
  if (!run) return false;
  const AccountLimits limits = limits_of(record);
  return reached(limits.displays, run->displays) || reached(limits.clicks, run->clicks);
}

Status leave_rotations_when_done(const std::string& ad, const std::optional<AccountRecord>& record,
                                 const std::optional<LogCounts>& run) {
  std::string name = ad;
  remove_ret(name);
  if (!is_plain_name(name)) return Status::unchanged();
  if (record && !account_is_done(*record, run)) return Status::unchanged();
  return remove_from_all_rotations(name);
}

DayWalk run_walk(const std::string& account, const AccountRecord& record, const std::string& today,
                 bool without_today) {
  // The newest day is day 31 of the current month, whatever its length:
  // a front end whose clock runs ahead may have written a later day's log.
  const std::string newest = convert_to_string(calculate_month(today), 31, calculate_year(today));
  return backward_day_walk_totals(account, newest, cut(record.start_date, LINE_CAPACITY), without_today);
}

LogCounts run_totals(const std::string& account, const AccountRecord& record) {
  const DayWalk walk = run_walk(account, record, get_date());
  return {walk.displays, walk.clicks};
}

Status monitor_displays(const std::string& ad, const std::optional<AccountRecord>& record) {
  std::string name = ad;
  remove_ret(name);
  if (!is_plain_name(name)) return Status::unchanged();
  std::optional<LogCounts> run;
  if (record && limits_of(*record).any()) run = run_totals(name, *record);
  return leave_rotations_when_done(name, record, run);
}
