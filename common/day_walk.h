// day_walk.h: the backward day walk over the day logs, which totals an
// account's logs from a newest day back to an oldest one, and the pieces of
// it that the summaries of closed days (summary.h) build on. The programs
// call backward_day_walk (summary.h), which takes the closed days from the
// summaries.
//
// A day here is a value (year, month, day) of the 31-day calendar that
// decrement_date steps through: every month has days 1 to 31, so 2/30/03 is
// a day the walk visits (and whose log it would count, were there one).
#pragma once

#include <compare>
#include <string>
#include <vector>

// One counted day of a backward walk.
struct DayTotals {
  int month = 0, day = 0, year = 0;  // year with four digits
  long long displays = 0;
  long long clicks = 0;
};
// The backward day walk over one account: every day from `newest` back to
// `oldest` (both included, compared by value) whose day log exists, and never
// a day before 1997. days[0] is always the newest day, even without a log;
// the other entries are the days with logs, newest first. How the walk finds
// the days is explained at the top of day_walk.cpp.
struct DayWalk {
  std::vector<DayTotals> days;
  long long displays = 0;
  long long clicks = 0;
};
// The walk over the day logs alone. Its figures are those of
// backward_day_walk (summary.h), which readers of totals use.
DayWalk backward_day_walk_of_logs(const std::string& account, const std::string& newest, const std::string& oldest);

namespace daywalk {

// No day before 1 January of this year is ever counted.
constexpr int FLOOR_YEAR = 1997;

struct DayValue {
  int year = 0, month = 0, day = 0;
  auto operator<=>(const DayValue&) const = default;
};

DayValue value_of(const std::string& date);
// The day before `v` in the 31-day calendar, as decrement_date steps.
DayValue day_before(const DayValue& v);
// A day of the calendar the walk steps through: month 1 to 12, day 1 to 31.
bool is_calendar_day(const DayValue& v);
// Forgets the listing of the data directory and the directories held open
// for the walks of this process (closing them): a resident program does
// so after each request.
void forget_walk_cache();

// Today's local date.
DayValue today_value();
// The day after `v` in the 31-day calendar.
DayValue day_after(const DayValue& v);
// The oldest day whose log may still grow: yesterday (in the real calendar,
// so on 1 March it is the last day of February). A request that read the
// date before midnight may still append to that day's log after it; every
// day before it is closed.
DayValue first_open_day();
DayValue first_open_day(const DayValue& today);

// The walk after its newest day: from `start` (the day after the newest, as
// decrement_date gives it) back to `bound` when there is one, never below
// FLOOR_YEAR.
struct Tail {
  DayValue start;
  bool bounded = false;
  DayValue bound;
};
// Whether the day-by-day walk from tail.start visits the day `v`.
bool tail_visits(const Tail& tail, const DayValue& v);

// What a walk from `newest` back to `oldest` counts.
struct WalkPlan {
  enum class Kind {
    nothing,      // the newest day alone, without counting it (before 1997, or before the oldest day)
    newest_only,  // the newest day is the oldest
    newest_and_tail,
  } kind = Kind::nothing;
  DayValue first;  // the newest day
  Tail tail;       // newest_and_tail only
};
WalkPlan plan_walk(const std::string& newest, const std::string& oldest);

// Adds the newest day `first` to the walk: counted when its log can be
// read, with zero counts otherwise.
void add_newest_day(DayWalk& walk, const std::string& account, const DayValue& first);
// Adds the newest day `first` with zero counts, without looking for its
// log (a day known to have none).
void add_empty_newest_day(DayWalk& walk, const DayValue& first);
// Adds the day `v` when its log can be read.
void add_day_log(DayWalk& walk, const std::string& account, const DayValue& v);
// Adds, newest first, every day the tail visits whose log exists: from a
// listing of the data directory or by trying each day's log, whichever
// costs less (see day_walk.cpp). REQUIRES: tail.start.day < 100000.
void add_tail_logs(DayWalk& walk, const std::string& account, const Tail& tail);
// The same for a tail of closed days only (tail.start before
// first_open_day()): the log of a closed day is created before the day
// closes, so a listing that this process took after the tail's days had
// closed serves however the directory changed since.
void add_closed_day_logs(DayWalk& walk, const std::string& account, const Tail& tail);

}  // namespace daywalk
