// summary.cpp: the summary of an account's closed days, and the walk that
// reads it.
//
// Totalling an account from its day logs opens one file per day with
// traffic, so a year of statistics is 365 files per account, on every limit
// check and for every row of the accounts table. The summary `<name>.sum`
// holds, for every closed day with a log, that day's totals: one small file
// instead of a year of them. Format and rules: docs/data-files.md.
//
// The day logs stay the only source of truth; the summary is derived from
// them and never replaces them. Its guarantee: every closed day before its
// coverage day with a log has exactly one line, with that log's totals. It
// holds because
//  - a closed day (before yesterday) gets no more letters: only today's log
//    is appended to, and a request that read the date before midnight has
//    finished by the end of the next day;
//  - compaction rewrites a log with the same totals;
//  - the only writer that removes closed days' logs, erase_day_logs, does so
//    under the summary's lock and rewrites the summary with them.
// So a reader needs no per-day check. Whoever finds the summary behind (a
// new day closed since it was written, or no summary at all) adds the
// missing days from their logs under the summary's lock and rewrites it
// through replace_file_atomically; there is no other writer and no
// background job. A summary that cannot be parsed whole is rebuilt; one
// that cannot be written leaves the figures right, counted from the logs.
#include "summary.h"

#include "data_files.h"
#include "dates.h"
#include "locked_files.h"
#include "records.h"
#include "request.h"
#include "settings.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using daywalk::DayValue;
using daywalk::Tail;

// A summary's lines cover no day before this one: no walk counts one.
constexpr DayValue FLOOR_DAY{daywalk::FLOOR_YEAR, 1, 1};

struct SummaryDay {
  DayValue day;
  long long displays = 0, clicks = 0;
  bool operator==(const SummaryDay&) const = default;
};

struct Summary {
  DayValue covered_before;       // every closed day before it is summarised
  std::vector<SummaryDay> days;  // the days with logs, oldest first
  bool operator==(const Summary&) const = default;
};

// ---------------------------------------------------------------------------
// The file format
// ---------------------------------------------------------------------------

constexpr std::string_view HEADER = "closed days before ";
constexpr std::string_view TRAILER = "end ";

void append_number(std::string& s, long long n, int width = 0) {
  char buf[24];
  auto end = std::to_chars(buf, buf + sizeof buf, n).ptr;
  for (int pad = width - static_cast<int>(end - buf); pad > 0; --pad) s += '0';
  s.append(buf, end);
}

void append_day(std::string& s, const DayValue& v) {
  append_number(s, v.year, 4);
  s += '-';
  append_number(s, v.month, 2);
  s += '-';
  append_number(s, v.day, 2);
}

std::string format_summary(const Summary& summary) {
  std::string s(HEADER);
  append_day(s, summary.covered_before);
  s += '\n';
  long long displays = 0, clicks = 0;
  for (const SummaryDay& d : summary.days) {
    append_day(s, d.day);
    s += ' ';
    append_number(s, d.displays);
    s += ' ';
    append_number(s, d.clicks);
    s += '\n';
    displays += d.displays;
    clicks += d.clicks;
  }
  s += TRAILER;
  append_number(s, static_cast<long long>(summary.days.size()));
  s += ' ';
  append_number(s, displays);
  s += ' ';
  append_number(s, clicks);
  s += '\n';
  return s;
}

// The parser reads a summary on every limit check, so it walks the text
// once with a pointer. Each reader below takes the field at `p` followed by
// the byte `end`, steps `p` past both, and returns false when the text
// there is not such a field.

// A decimal number of 1 to 18 digits.
bool read_number(const char*& p, const char* last, long long& value, char end) {
  const char* first = p;
  long long v = 0;
  while (p < last && static_cast<unsigned>(*p - '0') < 10 && p - first < 18) v = v * 10 + (*p++ - '0');
  if (p == first || p == last || *p != end) return false;
  ++p;
  value = v;
  return true;
}

// A day written YYYY-MM-DD, of the calendar the walk steps through.
bool read_day(const char*& p, const char* last, DayValue& v, char end) {
  if (last - p < 11 || p[4] != '-' || p[7] != '-' || p[10] != end) return false;
  auto digit = [p](int i) { return static_cast<unsigned>(p[i] - '0'); };
  const unsigned y0 = digit(0), y1 = digit(1), y2 = digit(2), y3 = digit(3), m0 = digit(5), m1 = digit(6),
                 d0 = digit(8), d1 = digit(9);
  if (y0 > 9 || y1 > 9 || y2 > 9 || y3 > 9 || m0 > 9 || m1 > 9 || d0 > 9 || d1 > 9) return false;
  v = {static_cast<int>(y0 * 1000 + y1 * 100 + y2 * 10 + y3), static_cast<int>(m0 * 10 + m1),
       static_cast<int>(d0 * 10 + d1)};
  p += 11;
  return daywalk::is_calendar_day(v);
}

bool read_word(const char*& p, const char* last, std::string_view word) {
  if (static_cast<std::size_t>(last - p) < word.size() || std::string_view(p, word.size()) != word) return false;
  p += word.size();
  return true;
}

// The summary, or nullopt when the text is not one whole summary: a wrong
// header, a line out of order or out of range, a trailer whose count or
// sums disagree with the lines, or anything after it.
std::optional<Summary> parse_summary(std::string_view text) {
  const char* p = text.data();
  const char* const last = p + text.size();
  Summary s;
  if (!read_word(p, last, HEADER) || !read_day(p, last, s.covered_before, '\n')) return std::nullopt;
  s.days.reserve(text.size() / 16);
  long long displays = 0, clicks = 0;
  while (p < last && *p != TRAILER[0]) {
    SummaryDay day;
    if (!read_day(p, last, day.day, ' ') || !read_number(p, last, day.displays, ' ') ||
        !read_number(p, last, day.clicks, '\n'))
      return std::nullopt;
    if (day.day < FLOOR_DAY || !(day.day < s.covered_before)) return std::nullopt;
    if (!s.days.empty() && !(s.days.back().day < day.day)) return std::nullopt;
    displays += day.displays;
    clicks += day.clicks;
    s.days.push_back(day);
  }
  long long count = 0, d = 0, c = 0;
  if (!read_word(p, last, TRAILER) || !read_number(p, last, count, ' ') || !read_number(p, last, d, ' ') ||
      !read_number(p, last, c, '\n') || p != last)
    return std::nullopt;
  if (count != static_cast<long long>(s.days.size()) || d != displays || c != clicks) return std::nullopt;
  return s;
}

// ---------------------------------------------------------------------------
// Keeping it current
// ---------------------------------------------------------------------------

DayValue later_of(const DayValue& a, const DayValue& b) { return a < b ? b : a; }

// The summary brought up to `open`, the first open day: the days closed
// since it was written are added from their logs; a summary written under a
// clock ahead of this one (set back since) loses the days that are open
// again, so that their logs are read anew once they close.
Summary brought_up_to(std::optional<Summary> summary, const std::string& account, const DayValue& open) {
  const DayValue covered = later_of(open, FLOOR_DAY);
  Summary next = summary ? *summary : Summary{FLOOR_DAY, {}};
  if (covered < next.covered_before) {
    std::erase_if(next.days, [&](const SummaryDay& d) { return !(d.day < covered); });
    next.covered_before = covered;
    return next;
  }
  if (next.covered_before < covered) {
    Tail closed;
    closed.start = daywalk::day_before(covered);
    closed.bounded = true;
    closed.bound = next.covered_before;
    DayWalk found;
    daywalk::add_closed_day_logs(found, account, closed);
    for (auto it = found.days.rbegin(); it != found.days.rend(); ++it) {
      next.days.push_back(SummaryDay{{it->year, it->month, it->day}, it->displays, it->clicks});
    }
    next.covered_before = covered;
  }
  return next;
}

void report_unwritten(const std::string& file, const char* consequence) {
  static std::set<std::string> reported;  // each file once per request
  if (!reported.insert(file).second) return;
  std::fprintf(stderr, "%s: the summary of closed days could not be written; %s\n", file.c_str(), consequence);
}

// The account's summary, current up to `open`: read as it stands when it is
// current, else brought up to date under its lock and rewritten. When it
// cannot be written, the summary computed from the logs serves this request
// all the same.
Summary current_summary(const std::string& account, const DayValue& open) {
  const std::string file = summary_file(settings().LOG_PATH, account);
  const std::optional<std::string> text = read_whole_file(file);
  const std::optional<Summary> seen = text ? parse_summary(*text) : std::nullopt;
  if (seen && seen->covered_before == later_of(open, FLOOR_DAY)) return *seen;

  std::optional<Summary> result;
  const Status r = replace_file_atomically(file, [&](const std::optional<std::string>& current) -> std::optional<std::string> {
    const std::optional<Summary> old = current ? parse_summary(*current) : std::nullopt;
    result = brought_up_to(old, account, open);
    if (old && *old == *result) return std::nullopt;  // brought up to date meanwhile
    return format_summary(*result);
  });
  if (!r.ok()) {
    // Not written: not locked (compute never ran), or the rewrite failed.
    if (!result) result = brought_up_to(seen, account, open);
    report_unwritten(file, "the figures are counted from the day logs");
  }
  return *result;
}

}  // namespace

DayWalk backward_day_walk(const std::string& account_in, const std::string& newest, const std::string& oldest) {
  std::string account = account_in;
  remove_ret(account);
  const daywalk::WalkPlan plan = daywalk::plan_walk(newest, oldest);
  // A walk that starts from no calendar day, or an account that cannot name
  // a file, is counted from the logs alone.
  if (plan.kind != daywalk::WalkPlan::Kind::newest_and_tail || !daywalk::is_calendar_day(plan.tail.start) ||
      !is_plain_name(account))
    return backward_day_walk_of_logs(account, newest, oldest);

  DayWalk walk;
  daywalk::add_newest_day(walk, account, plan.first);
  const Summary summary = current_summary(account, daywalk::first_open_day());
  const DayValue limit = summary.covered_before;

  // The days from the limit on come from their logs: yesterday, today, and
  // any later day of the period.
  Tail recent = plan.tail;
  if (!recent.bounded || recent.bound < limit) {
    recent.bounded = true;
    recent.bound = limit;
  }
  if (!(recent.start < recent.bound)) daywalk::add_tail_logs(walk, account, recent);

  walk.days.reserve(walk.days.size() + summary.days.size());
  for (auto it = summary.days.rbegin(); it != summary.days.rend(); ++it) {
    if (!daywalk::tail_visits(plan.tail, it->day)) continue;
    walk.days.push_back(DayTotals{it->day.month, it->day.day, it->day.year, it->displays, it->clicks});
    walk.displays += it->displays;
    walk.clicks += it->clicks;
  }
  return walk;
}

namespace {

// The days from `newest` back to `lowest` of one account, whose day logs
// erase_day_logs removes.
class ErasedRange {
 public:
  ErasedRange(const std::string& account, const std::string& newest, const std::string& lowest)
      : account_(account),
        first_(daywalk::value_of(newest)),
        low_(daywalk::value_of(lowest)),
        open_(daywalk::first_open_day()) {}

  bool holds(const DayValue& v) const { return !(v < low_) && !(first_ < v); }

  // Removes the logs: every day of the range, but where a summary knows
  // which closed days have logs, only those. Returns how many logs of the
  // range are there and could not be removed.
  int remove_logs(const std::optional<Summary>& summary) const {
    int kept = 0;
    kept += erase(first_);
    const DayValue known_before = summary ? std::min(summary->covered_before, open_) : FLOOR_DAY;
    for (DayValue v = daywalk::day_before(first_); !(v < low_); v = daywalk::day_before(v)) {
      if (!(v < FLOOR_DAY) && v < known_before) continue;
      kept += erase(v);
    }
    if (!summary) return kept;
    for (const SummaryDay& d : summary->days) {
      if (holds(d.day) && d.day < known_before) kept += erase(d.day);
    }
    return kept;
  }

 private:
  // 1 when the day's log is there and could not be removed, else 0.
  int erase(const DayValue& v) const {
    const std::string log = day_log_file(settings().LOG_PATH, convert_to_string(v.month, v.day, v.year), account_);
    return remove_file_locked(log).ok() ? 0 : 1;
  }

  const std::string& account_;
  DayValue first_, low_, open_;
};

// The summary's lock is the lock of the file itself, so there must be a
// file to lock: without one, a reader could build a summary from the logs
// while they are being removed, and keep days that are gone. An empty file
// is no summary to any reader; it is rebuilt under the lock, after the
// erasure. True when this call made the file.
bool make_empty_file(const std::string& file) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace

int erase_day_logs(const std::string& account, const std::string& newest, const std::string& lowest) {
  const ErasedRange range(account, newest, lowest);
  int kept = 0;  // logs of the range that are there and could not be removed

  const std::string file = summary_file(settings().LOG_PATH, account);
  const bool made_here = make_empty_file(file);
  bool locked = false;
  const Status r = replace_file_atomically(file, [&](const std::optional<std::string>& current) -> std::optional<std::string> {
    locked = true;
    const std::optional<Summary> summary = current ? parse_summary(*current) : std::nullopt;
    kept = range.remove_logs(summary);
    if (!summary) return std::nullopt;
    // Emptied before it is rewritten, in place so that the lock stays on
    // the file the path names: should the rewrite fail, no reader finds the
    // erased days in it.
    if (::truncate(file.c_str(), 0) != 0) return std::nullopt;
    Summary rest = *summary;
    std::erase_if(rest.days, [&](const SummaryDay& d) { return range.holds(d.day); });
    return format_summary(rest);
  });
  if (!locked) {
    // Not locked: every day of the range goes, and so does the summary.
    kept = range.remove_logs(std::nullopt);
    if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
      report_unwritten(file, "nor removed: remove it, or it may still count the erased days");
      return kept;
    }
  }
  if (!locked || !r.ok()) {
    ::unlink(file.c_str());
    report_unwritten(file, "it was removed, and the next reader counts the day logs");
  } else if (struct stat st{}; made_here && ::stat(file.c_str(), &st) == 0 && st.st_size == 0) {
    // The empty file only served as the lock: an account without a summary
    // keeps none. Should a reader have just put a summary there, removing
    // it costs that reader's work, never a figure.
    ::unlink(file.c_str());
  }
  return kept;
}
