// counting.cpp: counting a display or a click (counting.h).
#include "counting.h"

#include "data_files.h"
#include "dates.h"
#include "locked_files.h"
#include "request.h"
#include "runtime.h"
#include "settings.h"

#include <cstdio>
#include <ctime>

namespace {

char letter_of(CountKind kind) { return kind == CountKind::display ? 'B' : 'C'; }

long long& count_of(LogCounts& counts, CountKind kind) {
  return kind == CountKind::display ? counts.displays : counts.clicks;
}

// The day before the date string `date` in the real calendar (the 1st of a
// month is preceded by the last day of the month before).
std::string day_before(const std::string& date) {
  std::tm t{};
  t.tm_year = calculate_year(date) - 1900;
  t.tm_mon = calculate_month(date) - 1;
  t.tm_mday = calculate_day(date) - 1;
  t.tm_hour = 12;
  std::mktime(&t);
  return convert_to_string(t.tm_mon + 1, t.tm_mday, t.tm_year + 1900);
}

bool same_day(const DayTotals& d, const std::string& date) {
  return d.month == calculate_month(date) && d.day == calculate_day(date) && d.year == calculate_year(date);
}

// The account's run as of `today` without the days `today` and its
// yesterday, whose logs the count reads under their locks; `has_today` and
// `has_yesterday` say whether the run holds those days at all (it begins at
// the start date).
struct RunBeforeToday {
  LogCounts closed;
  bool has_yesterday = false, has_today = false;
};

RunBeforeToday run_before(const std::string& account, const AccountRecord& record, const std::string& today,
                          const std::string& yesterday) {
  RunBeforeToday r;
  const DayWalk walk = run_walk(account, record, today);
  r.closed = {walk.displays, walk.clicks};
  for (const DayTotals& d : walk.days) {
    if (same_day(d, today) || same_day(d, yesterday)) {
      r.closed.displays -= d.displays;
      r.closed.clicks -= d.clicks;
    }
  }
  const std::string start = cut(record.start_date, LINE_CAPACITY);
  r.has_today = compare_dates(start, today) <= 0;
  r.has_yesterday = compare_dates(start, yesterday) <= 0;
  return r;
}

CountResult not_written(const Status& status) {
  CountResult r;
  r.outcome = CountResult::Outcome::not_written;
  r.status = status;
  return r;
}

// An account without limits: one letter appended, nothing read.
CountResult count_freely(const std::string& filename, CountKind kind) {
  const char letter = letter_of(kind);
  const Status written = append_under_lock(filename, std::string_view(&letter, 1));
  if (!written.ok()) return not_written(written);
  CountResult r;
  r.outcome = CountResult::Outcome::counted;
  r.status = written;
  return r;
}

}  // namespace

CountResult count_tally(const std::string& account, const AccountRecord* record, CountKind kind) {
  const std::string& dir = settings().LOG_PATH;
  const bool limited = record && limits_of(*record).any();
  for (;;) {
    const std::string today = get_date();
    const std::string filename = day_log_file(dir, today, account);
    CountResult result;
    if (!limited) {
      result = count_freely(filename, kind);
    } else {
      const long long limit = kind == CountKind::display ? limits_of(*record).displays : limits_of(*record).clicks;
      const std::string yesterday = day_before(today);
      const RunBeforeToday before = run_before(account, *record, today, yesterday);
      LogCounts run = before.closed;
      if (before.has_yesterday) {
        std::optional<std::string> log;
        const Status read = read_under_lock(day_log_file(dir, yesterday, account), log);
        if (!read.ok()) return not_written(read);
        if (log) {
          const LogCounts y = count_log_text(*log);
          run.displays += y.displays;
          run.clicks += y.clicks;
        }
      }
      bool day_changed = false, over = false;
      const Status written =
          append_computed_under_lock(filename, [&](const std::optional<std::string>& current) -> std::optional<std::string> {
            // A request that waited for the lock across midnight counts on
            // the new day, whose yesterday is the day it read.
            if (get_date() != today) {
              day_changed = true;
              return std::nullopt;
            }
            if (before.has_today && current) {
              const LogCounts t = count_log_text(*current);
              run.displays += t.displays;
              run.clicks += t.clicks;
            }
            if (limit > 0 && count_of(run, kind) >= limit) {
              over = true;
              return std::nullopt;
            }
            if (before.has_today) ++count_of(run, kind);
            return std::string(1, letter_of(kind));
          });
      if (day_changed) continue;
      if (!written.ok()) return not_written(written);
      result.outcome = over ? CountResult::Outcome::over_limit : CountResult::Outcome::counted;
      result.status = written;
      result.run = run;
    }
    // About one display in a thousand compacts the log.
    if (kind == CountKind::display && result.outcome == CountResult::Outcome::counted && random_below(1000) == 20) {
      compress_daily_log(filename);
    }
    return result;
  }
}

namespace {

void record_tally(const std::string& ad_name, CountKind kind) {
  std::string name = ad_name;
  remove_ret(name);
  if (!is_plain_name(name)) return;
  const CountResult r = count_tally(name, nullptr, kind);
  if (r.outcome == CountResult::Outcome::not_written) report_not_counted(name, kind, r.status);
}

}  // namespace

void report_not_counted(const std::string& account, CountKind kind, const Status& status) {
  std::fprintf(stderr, "%s of account %s not recorded: %s\n", kind == CountKind::display ? "display" : "click",
               account.c_str(), status.reason().c_str());
}

int record_display(const std::string& ad_name) {
  record_tally(ad_name, CountKind::display);
  return 1;
}

int record_click(const std::string& ad_name) {
  record_tally(ad_name, CountKind::click);
  return 1;
}
