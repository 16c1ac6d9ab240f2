// account_limits.cpp: account limit monitoring (account_limits.h).
//
// The record's lines used here: 1 maximum displays, 2 maximum clicks, 3
// start date, 4 end date.
#include "account_limits.h"

#include "dates.h"
#include "lists.h"
#include "request.h"
#include "runtime.h"
#include "summary.h"

#include <cstdlib>

namespace {

struct Limit {
  bool set;          // false: no limit
  long long value;   // the limit's leading number (0 counts as no limit)
};

// A line that is empty or begins with a blank means no limit.
Limit read_limit(const std::string& stored) {
  const std::string line = cut(stored, LINE_CAPACITY);
  if (is_blank(line)) return {false, 0};
  return {line[0] != 'N', std::strtoll(line.c_str(), nullptr, 10)};
}

// Today is the end date or later. An end date that is no date (an empty
// line) reads as day 0 of 2000 and has therefore passed: an account without
// a readable end date leaves the rotations.
bool has_expired(const std::string& end_date) { return compare_dates(get_date(), cut(end_date, LINE_CAPACITY)) >= 0; }

bool over(const Limit& limit, long long count) { return limit.value != 0 && count > limit.value; }

}  // namespace

Status monitor_displays(const std::string& ad, const std::optional<AccountRecord>& record) {
  std::string name = ad;
  remove_ret(name);
  if (!is_plain_name(name)) return Status::unchanged();
  // Without a record there is no end date: the account has expired.
  if (!record || has_expired(record->end_date)) return remove_from_all_rotations(name);
  const Limit displays = read_limit(record->max_displays);
  const Limit clicks = read_limit(record->max_clicks);
  if (!displays.set && !clicks.set) return Status::unchanged();

  // The limits hold over the account's whole run: from its start date to
  // the end of the current month.
  const std::tm now = local_now();
  const std::string newest = convert_to_string(now.tm_mon + 1, 31, now.tm_year + 1900);
  const DayWalk walk = backward_day_walk_totals(name, newest, cut(record->start_date, LINE_CAPACITY));
  if (over(displays, walk.displays) || over(clicks, walk.clicks)) return remove_from_all_rotations(name);
  return Status::unchanged();
}
