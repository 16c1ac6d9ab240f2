// erase_logs.cpp: the range of days whose logs the reset removes.
#include "erase_logs.h"

#include "data_files.h"
#include "dates.h"
#include "locked_files.h"
#include "settings.h"
#include "summary.h"

#include <cctype>
#include <cerrno>
#include <cstdio>

namespace {

// The day the walk never passes when the period's first day is unreadable.
const char* const FLOOR_DAY = "1/1/96";

// True for month/day/two-digit year with a real month and a day of 1 to 31:
// only such a text is taken as the period's first day. Stricter than the
// walk's reading of a date, since the days it gives are erased.
bool is_stop_day(const std::string& s) {
  int fields[3] = {0, 0, 0};
  int digits[3] = {0, 0, 0};
  int field = 0;
  for (char c : s) {
    if (c == '/') {
      if (++field > 2) return false;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      fields[field] = fields[field] * 10 + (c - '0');
      if (++digits[field] > 2) return false;
    } else {
      return false;
    }
  }
  return field == 2 && digits[0] && digits[1] && digits[2] && fields[0] >= 1 && fields[0] <= 12 &&
         fields[1] >= 1 && fields[1] <= 31;
}

// 1 when the log is there and stays, 0 when it is gone (or never was).
int remove_log(const std::string& filename) { return remove_file_locked(filename).ok() ? 0 : 1; }

}  // namespace

int erase_logs(const std::string& ad_name) {
  int kept = remove_log(lifetime_log_file(data_directory(), ad_name));
  const std::string first_day = read_statistics_period().first_day;
  const std::string stop = is_stop_day(first_day) ? first_day : FLOOR_DAY;
  // Today is always erased; from yesterday on, no day before the stop day
  // and none before the floor.
  return kept + erase_day_logs(ad_name, get_date(), compare_dates(stop, FLOOR_DAY) < 0 ? FLOOR_DAY : stop);
}
