// literal_walk: the main table's statistics as the plain day-by-day walk
// computes them, for comparison with halvik. For every account of
// quenby.dat it steps back one day at a time from the newest day, testing
// each day's log for existence, until it meets the period's first day as
// text or reaches 1997, and prints the grand totals.
//
//   admin_literal_walk            (in the directory that holds global.dat)
#include "account_limits.h"
#include "data_files.h"
#include "dates.h"
#include "lists.h"
#include "locked_files.h"
#include "logs.h"
#include "records.h"
#include "request.h"
#include "runtime.h"
#include "settings.h"
#include "summary.h"
#include "verification.h"

#include <cstdio>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

struct Totals {
  long long displays = 0, clicks = 0;
};

// Whether the account's day `d` has a log.
bool day_log_exists(const std::string& d, const std::string& account) {
  return ::access(day_log_file(data_directory(), d, account).c_str(), R_OK) == 0;
}

Totals literal_walk(const std::string& account, const std::string& newest, const std::string& oldest) {
  std::vector<long long> display_arr(500, 0), click_arr(500, 0);
  // The day's counts into entry `slot` (a later day of the same slot
  // replaces them); a log that cannot be read leaves it.
  auto tabulate = [&](const std::string& d, int slot) {
    const auto at = static_cast<std::size_t>(slot);
    if (at >= display_arr.size()) {
      display_arr.resize(at + 1, 0);
      click_arr.resize(at + 1, 0);
    }
    LogCounts c;
    if (!count_log_file(day_log_file(data_directory(), d, account), c)) return;
    display_arr[at] = c.displays;
    click_arr[at] = c.clicks;
  };
  int s = 0;
  std::string d = newest;
  while (calculate_year(d) >= 1997) {
    if (d == oldest) {
      tabulate(d, s);
      break;
    }
    tabulate(d, s);
    d = decrement_date(d);
    if (d == oldest) {
      tabulate(d, s + 1);
      break;
    }
    while (calculate_year(d) >= 1997 && d != oldest && !day_log_exists(d, account)) d = decrement_date(d);
    ++s;
  }
  Totals t;
  for (auto v : display_arr) t.displays += v;
  for (auto v : click_arr) t.clicks += v;
  return t;
}

}  // namespace

int main() {
  load_global_variables();
  const StatisticsPeriod period = read_statistics_period();
  const std::tm now = local_now();
  const std::string oldest = period.first_day;
  const std::string newest = period.newest_day(now.tm_mon + 1, now.tm_year + 1900);
  Totals all;
  if (auto accounts = read_lines(account_list_file(data_directory()))) {
    for (const auto& name : *accounts) {
      if (name.empty()) continue;
      Totals t = literal_walk(name, newest, oldest);
      all.displays += t.displays;
      all.clicks += t.clicks;
    }
  }
  std::printf("TOTALS %lld %lld\n", all.displays, all.clicks);
  return 0;
}
