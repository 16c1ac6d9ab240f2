// counting.cpp: counting a display or a click (counting.h).
#include "counting.h"

#include "data_files.h"
#include "dates.h"
#include "locked_files.h"
#include "request.h"
#include "runtime.h"
#include "settings.h"
#include "summary.h"

#include <cstdio>
#include <ctime>

namespace {

char letter_of(CountKind kind) { return kind == CountKind::display ? 'B' : 'C'; }

long long& count_of(LogCounts& counts, CountKind kind) {
  return kind == CountKind::display ? counts.displays : counts.clicks;
}

// The account's run as of `today` without the day `today`, whose log the
// count reads under its lock; `has_today` says whether the run holds that
// day at all (it begins at the start date). The walk reads the log of
// every open day (yesterday) under its shared lock, so a request that read
// the date before midnight and is still appending to it is waited for. It
// leaves today's log unread; a walk that read it all the same (the date
// changed meanwhile, or a walk of the logs alone) has it taken off.
struct RunBeforeToday {
  LogCounts closed;
  bool has_today = false;
};

RunBeforeToday run_before(const std::string& account, const AccountRecord& record, const std::string& today) {
  RunBeforeToday r;
  const DayWalk walk = run_walk(account, record, today, true);
  r.closed = {walk.displays, walk.clicks};
  const int month = calculate_month(today), day = calculate_day(today), year = calculate_year(today);
  for (const DayTotals& d : walk.days) {
    if (d.month == month && d.day == day && d.year == year) {
      r.closed.displays -= d.displays;
      r.closed.clicks -= d.clicks;
    }
  }
  r.has_today = compare_dates(cut(record.start_date, LINE_CAPACITY), today) <= 0;
  return r;
}

CountResult not_written(const Status& status) {
  CountResult r;
  r.outcome = CountResult::Outcome::not_written;
  r.status = status;
  return r;
}

// An account without limits: one letter appended, nothing read. `made`
// tells whether the log was empty (just made) before.
CountResult count_freely(const std::string& filename, CountKind kind, bool& made) {
  const char letter = letter_of(kind);
  const Status written = append_under_lock(filename, std::string_view(&letter, 1), &made);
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
    bool made = false;  // the letter went into a log that was empty: made by this count
    if (!limited) {
      result = count_freely(filename, kind, made);
      if (result.outcome == CountResult::Outcome::not_written) return result;
    } else {
      const long long limit = kind == CountKind::display ? limits_of(*record).displays : limits_of(*record).clicks;
      const RunBeforeToday before = run_before(account, *record, today);
      LogCounts run = before.closed;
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
            made = !current || current->empty();
            return std::string(1, letter_of(kind));
          });
      if (day_changed) continue;
      if (!written.ok()) return not_written(written);
      result.outcome = over ? CountResult::Outcome::over_limit : CountResult::Outcome::counted;
      result.status = written;
      result.run = run;
    }
    // A log made by this count is noted below the summary, so that readers
    // whose today lies before its day count it (summary.h).
    if (made && result.outcome == CountResult::Outcome::counted) note_day_log_created(account, today);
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
