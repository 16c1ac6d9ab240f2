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
// through replace_derived_file; there is no other writer and no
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

// The days after the summary writer's today, up to the same day of the
// next month: which of them had logs when the summary was written. A log made
// for one of them since (by a front end whose clock is ahead) is noted
// below the summary by the display or click that made it, so a reader
// knows every later day with a log without looking for one.
struct LaterLogs {
  bool known = false;       // a summary of an older version says nothing of them
  DayValue after, through;  // the writer's today and its horizon (later_horizon)
  std::vector<DayValue> days;  // the days in (after, through] with logs, oldest first
  bool operator==(const LaterLogs&) const = default;
};

struct Summary {
  DayValue covered_before;       // every closed day before it is summarised
  std::vector<SummaryDay> days;  // the days with logs, oldest first
  LaterLogs later;
  std::vector<DayValue> created;  // day logs made since it was written, as noted below it
  int notes = 0;                  // lines appended below the summary since it was written
  bool operator==(const Summary&) const = default;
};

// ---------------------------------------------------------------------------
// The file format
// ---------------------------------------------------------------------------

constexpr std::string_view HEADER = "closed days before ";
constexpr std::string_view TRAILER = "end ";
constexpr std::string_view LATER = "later logs after ";
constexpr std::string_view LATER_THROUGH = " through ";
constexpr std::string_view CREATED = "created ";
constexpr std::string_view ON_DAY = "on ";
constexpr std::string_view CLOSED_ENTRY = " closed ";
constexpr std::string_view LATER_ENTRY = " later ";

// A summary with more notes below it than this is written anew, whole,
// by the next reader that brings it up to date.
constexpr int MAX_NOTES = 40;

// The last later day a summary written on `today` knows: the same day of
// the next month (of the 31-day calendar), so that it always reaches past
// the end of today's month, and moves on by a day or a few each day.
DayValue later_horizon(const DayValue& today) {
  return today.month < 12 ? DayValue{today.year, today.month + 1, today.day} : DayValue{today.year + 1, 1, today.day};
}

// What a day's note says: on `day` the closed days up to the day before
// yesterday are covered (`closed`, those with logs among the days newly
// covered) and the later days reach the new horizon (`later`, those with
// logs among the days newly known). Applied to `s` as it stood before the
// note; false when the note cannot follow it.
bool apply_day_note(Summary& s, const DayValue& day, const std::vector<SummaryDay>& closed,
                    const std::vector<DayValue>& later) {
  const DayValue covered = daywalk::first_open_day(day);
  if (!s.later.known || !(s.later.after < day) || covered < s.covered_before) return false;
  for (const SummaryDay& d : closed) {
    if (d.day < s.covered_before || !(d.day < covered) || (!s.days.empty() && !(s.days.back().day < d.day)))
      return false;
    s.days.push_back(d);
  }
  const DayValue through = later_horizon(day);
  std::vector<DayValue> known;
  for (const DayValue& d : s.later.days) {
    if (day < d) known.push_back(d);
  }
  for (const DayValue& d : s.created) {
    if (day < d && !(s.later.through < d)) known.push_back(d);
  }
  for (const DayValue& d : later) {
    if (!(day < d) || !(s.later.through < d) || through < d) return false;
    known.push_back(d);
  }
  std::sort(known.begin(), known.end());
  known.erase(std::unique(known.begin(), known.end()), known.end());
  s.covered_before = covered;
  s.later.after = day;
  s.later.through = through;
  s.later.days = std::move(known);
  s.created.clear();
  return true;
}

void append_number(std::string& s, long long n) {
  char buf[24];
  s.append(buf, std::to_chars(buf, buf + sizeof buf, n).ptr);
}

// Writes YYYY-MM-DD at `out`, which has room for 10 bytes; returns the end.
char* put_day(char* out, const DayValue& v) {
  const auto two = [&](int n) {
    *out++ = static_cast<char>('0' + n / 10 % 10);
    *out++ = static_cast<char>('0' + n % 10);
  };
  two(v.year / 100);
  two(v.year % 100);
  *out++ = '-';
  two(v.month);
  *out++ = '-';
  two(v.day);
  return out;
}

void append_day(std::string& s, const DayValue& v) {
  char buf[10];
  s.append(buf, put_day(buf, v));
}

std::string format_summary(const Summary& summary) {
  std::string s;
  s.reserve(64 + summary.days.size() * 24 + summary.later.days.size() * 11);
  s += HEADER;
  append_day(s, summary.covered_before);
  s += '\n';
  long long displays = 0, clicks = 0;
  for (const SummaryDay& d : summary.days) {
    // One line written into a buffer, appended once: a year of lines is
    // what the first reader of each day writes.
    char line[64];
    char* out = put_day(line, d.day);
    *out++ = ' ';
    out = std::to_chars(out, line + sizeof line, d.displays).ptr;
    *out++ = ' ';
    out = std::to_chars(out, line + sizeof line, d.clicks).ptr;
    *out++ = '\n';
    s.append(line, out);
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
  if (summary.later.known) {
    s += LATER;
    append_day(s, summary.later.after);
    s += LATER_THROUGH;
    append_day(s, summary.later.through);
    s += ':';
    for (const DayValue& d : summary.later.days) {
      s += ' ';
      append_day(s, d);
    }
    s += '\n';
  }
  for (const DayValue& d : summary.created) {
    s += CREATED;
    append_day(s, d);
    s += '\n';
  }
  return s;
}

// The line a display or click appends below a summary when it makes a day
// log: `created YYYY-MM-DD`.
std::string created_line(const DayValue& day) {
  std::string s(CREATED);
  append_day(s, day);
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

// A day written YYYY-MM-DD, of the calendar the walk steps through: its ten
// characters, not what follows.
bool read_day_digits(const char*& p, const char* last, DayValue& v) {
  if (last - p < 10 || p[4] != '-' || p[7] != '-') return false;
  auto digit = [p](int i) { return static_cast<unsigned>(p[i] - '0'); };
  const unsigned y0 = digit(0), y1 = digit(1), y2 = digit(2), y3 = digit(3), m0 = digit(5), m1 = digit(6),
                 d0 = digit(8), d1 = digit(9);
  if (y0 > 9 || y1 > 9 || y2 > 9 || y3 > 9 || m0 > 9 || m1 > 9 || d0 > 9 || d1 > 9) return false;
  v = {static_cast<int>(y0 * 1000 + y1 * 100 + y2 * 10 + y3), static_cast<int>(m0 * 10 + m1),
       static_cast<int>(d0 * 10 + d1)};
  p += 10;
  return daywalk::is_calendar_day(v);
}

// The same day followed by the byte `end`.
bool read_day(const char*& p, const char* last, DayValue& v, char end) {
  if (last - p < 11 || p[10] != end || !read_day_digits(p, last, v)) return false;
  ++p;
  return true;
}

// A day line "YYYY-MM-DD <displays> <clicks>\n": the bulk of a summary,
// read with its checks written out (a year of lines is most of what a limit
// check reads).
bool read_day_line(const char*& p, const char* last, SummaryDay& out) {
  const char* q = p;
  if (last - q < 15 || q[4] != '-' || q[7] != '-' || q[10] != ' ') return false;
  const unsigned y0 = static_cast<unsigned>(q[0] - '0'), y1 = static_cast<unsigned>(q[1] - '0'),
                 y2 = static_cast<unsigned>(q[2] - '0'), y3 = static_cast<unsigned>(q[3] - '0'),
                 m0 = static_cast<unsigned>(q[5] - '0'), m1 = static_cast<unsigned>(q[6] - '0'),
                 d0 = static_cast<unsigned>(q[8] - '0'), d1 = static_cast<unsigned>(q[9] - '0');
  if ((y0 > 9) | (y1 > 9) | (y2 > 9) | (y3 > 9) | (m0 > 9) | (m1 > 9) | (d0 > 9) | (d1 > 9)) return false;
  const unsigned month = m0 * 10 + m1, day = d0 * 10 + d1;
  if (month - 1 > 11 || day - 1 > 30) return false;
  out.day = {static_cast<int>(y0 * 1000 + y1 * 100 + y2 * 10 + y3), static_cast<int>(month), static_cast<int>(day)};
  q += 11;
  long long* fields[2] = {&out.displays, &out.clicks};
  for (int f = 0; f < 2; ++f) {
    const char* first = q;
    long long v = 0;
    for (unsigned digit; q < last && (digit = static_cast<unsigned>(*q - '0')) < 10; ++q) v = v * 10 + digit;
    if (q == first || q - first > 18 || q == last || *q != (f == 0 ? ' ' : '\n')) return false;
    *fields[f] = v;
    ++q;
  }
  p = q;
  return true;
}

bool read_word(const char*& p, const char* last, std::string_view word) {
  if (static_cast<std::size_t>(last - p) < word.size() || std::string_view(p, word.size()) != word) return false;
  p += word.size();
  return true;
}

// The line of the later days after the trailer: the two bounds, then the
// days with logs, each in order within them.
bool read_later(const char*& p, const char* last, LaterLogs& later) {
  if (!read_word(p, last, LATER) || !read_day_digits(p, last, later.after) || !read_word(p, last, LATER_THROUGH) ||
      !read_day(p, last, later.through, ':'))
    return false;
  if (later.through < later.after) return false;
  while (p < last && *p == ' ') {
    ++p;
    DayValue d;
    if (!read_day_digits(p, last, d) || !(later.after < d) || later.through < d) return false;
    if (!later.days.empty() && !(later.days.back() < d)) return false;
    later.days.push_back(d);
  }
  if (p == last || *p != '\n') return false;
  ++p;
  later.known = true;
  return true;
}

// The summary, or nullopt when the text is not one whole summary: a wrong
// header, a line out of order or out of range, a trailer whose count or
// sums disagree with the lines, or anything after it but the line of the
// later days and the notes of logs created since. A summary that ends
// with its trailer (as an older version wrote it) knows nothing of the
// later days.
std::optional<Summary> parse_summary(std::string_view text) {
  const char* p = text.data();
  const char* const last = p + text.size();
  Summary s;
  if (!read_word(p, last, HEADER) || !read_day(p, last, s.covered_before, '\n')) return std::nullopt;
  s.days.reserve(text.size() / 16);
  long long displays = 0, clicks = 0;
  // Day lines in ascending order, each a day of the covered range: compared
  // as one number each (year, month and day in fields of their own).
  const auto key = [](const DayValue& v) { return (v.year << 9) | (v.month << 5) | v.day; };
  int previous = key(FLOOR_DAY) - 1;
  const int covered = key(s.covered_before);
  while (p < last && *p != TRAILER[0]) {
    SummaryDay& day = s.days.emplace_back();
    if (!read_day_line(p, last, day)) return std::nullopt;
    const int k = key(day.day);
    if (k <= previous || k >= covered) return std::nullopt;
    previous = k;
    displays += day.displays;
    clicks += day.clicks;
  }
  long long count = 0, d = 0, c = 0;
  if (!read_word(p, last, TRAILER) || !read_number(p, last, count, ' ') || !read_number(p, last, d, ' ') ||
      !read_number(p, last, c, '\n'))
    return std::nullopt;
  if (count != static_cast<long long>(s.days.size()) || d != displays || c != clicks) return std::nullopt;
  if (p != last && !read_later(p, last, s.later)) return std::nullopt;
  // The notes appended since, each applied in turn.
  while (p < last) {
    if (!s.later.known) return std::nullopt;
    ++s.notes;
    DayValue day;
    if (read_word(p, last, CREATED)) {
      if (!read_day(p, last, day, '\n')) return std::nullopt;
      s.created.push_back(day);
      continue;
    }
    if (!read_word(p, last, ON_DAY) || !read_day_digits(p, last, day)) return std::nullopt;
    std::vector<SummaryDay> closed;
    std::vector<DayValue> later;
    while (read_word(p, last, CLOSED_ENTRY)) {
      SummaryDay& entry = closed.emplace_back();
      if (!read_day(p, last, entry.day, ' ') || !read_number(p, last, entry.displays, ' ')) return std::nullopt;
      // The clicks end the entry: a space before the next one, or the line end.
      const char* end = p;
      while (end < last && static_cast<unsigned>(*end - '0') < 10) ++end;
      if (!read_number(p, last, entry.clicks, end < last && *end == ' ' ? ' ' : '\n')) return std::nullopt;
      --p;  // the separator belongs to what follows
    }
    while (read_word(p, last, LATER_ENTRY)) {
      if (!read_day_digits(p, last, later.emplace_back())) return std::nullopt;
    }
    if (p == last || *p != '\n' || !apply_day_note(s, day, closed, later)) return std::nullopt;
    ++p;
  }
  return s;
}

// The note of the day `day` (see apply_day_note).
std::string day_note(const DayValue& day, const std::vector<SummaryDay>& closed, const std::vector<DayValue>& later) {
  std::string s(ON_DAY);
  append_day(s, day);
  for (const SummaryDay& d : closed) {
    s += CLOSED_ENTRY;
    append_day(s, d.day);
    s += ' ';
    append_number(s, d.displays);
    s += ' ';
    append_number(s, d.clicks);
  }
  for (const DayValue& d : later) {
    s += LATER_ENTRY;
    append_day(s, d);
  }
  s += '\n';
  return s;
}

// ---------------------------------------------------------------------------
// Keeping it current
// ---------------------------------------------------------------------------

DayValue later_of(const DayValue& a, const DayValue& b) { return a < b ? b : a; }

// Which days after `today`, up to its horizon, have logs: the later days
// of a summary written today. What `prior` (the summary being replaced,
// with the logs noted as created below it) knew of them is taken as it
// stands, and only the days beyond what it knew are looked up: on a new
// day, the one or few days that the horizon moved on. A prior summary
// written on a later day than `today` (under a clock since set back) is of
// no use: every day is looked up.
LaterLogs later_logs(const std::string& account, const DayValue& today, const Summary* prior) {
  LaterLogs later;
  later.known = true;
  later.after = today;
  later.through = later_horizon(today);
  DayValue look_from = daywalk::day_after(today);
  if (prior && prior->later.known && !(today < prior->later.after)) {
    const auto keep = [&](const DayValue& d) {
      if (today < d && !(prior->later.through < d)) later.days.push_back(d);
    };
    for (const DayValue& d : prior->later.days) keep(d);
    for (const DayValue& d : prior->created) keep(d);
    const DayValue after_prior = daywalk::day_after(prior->later.through);
    if (look_from < after_prior) look_from = after_prior;
  }
  if (!(later.through < look_from)) {
    Tail ahead;
    ahead.start = later.through;
    ahead.bounded = true;
    ahead.bound = look_from;
    DayWalk found;
    daywalk::add_tail_logs(found, account, ahead);
    for (const DayTotals& d : found.days) later.days.push_back({d.year, d.month, d.day});
  }
  std::sort(later.days.begin(), later.days.end());
  later.days.erase(std::unique(later.days.begin(), later.days.end()), later.days.end());
  return later;
}

// The summary brought up to `open`, the first open day, on `today`: the
// days closed since it was written are added from their logs; a summary
// written under a clock ahead of this one (set back since) loses the days
// that are open again, so that their logs are read anew once they close.
// Its later days take in the logs noted as created below it.
Summary brought_up_to(std::optional<Summary> summary, const std::string& account, const DayValue& open,
                      const DayValue& today) {
  const DayValue covered = later_of(open, FLOOR_DAY);
  Summary next = summary ? *summary : Summary{FLOOR_DAY, {}, {}, {}};
  next.later = later_logs(account, today, summary ? &*summary : nullptr);
  next.created.clear();
  if (covered < next.covered_before) {
    std::erase_if(next.days, [&](const SummaryDay& d) { return !(d.day < covered); });
    next.covered_before = covered;
  } else if (next.covered_before < covered) {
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

// A summary serves as it stands on `today` when it covers every closed day
// and knows the later days as of today.
bool is_current(const Summary& s, const DayValue& open, const DayValue& today) {
  return s.covered_before == later_of(open, FLOOR_DAY) && s.later.known && s.later.after == today;
}

std::set<std::string>& reported_files() {
  static std::set<std::string> reported;  // each file once per request
  return reported;
}

void report_unwritten(const std::string& file, const char* consequence) {
  if (!reported_files().insert(file).second) return;
  std::fprintf(stderr, "%s: the summary of closed days could not be written; %s\n", file.c_str(), consequence);
}

// A summary that a day's note can bring up to `today`: one that knows its
// later days, written on an earlier day (not under a clock ahead of this
// one) and with room for more notes.
bool can_take_day_note(const Summary& s, const DayValue& open, const DayValue& today) {
  return s.later.known && s.later.after < today && !(later_of(open, FLOOR_DAY) < s.covered_before) &&
         s.notes < MAX_NOTES;
}

// Brings the summary up to `today` by appending the day's note under its
// lock, instead of writing it anew: on a new day only the day that closed
// and the days the horizon moved on are read. `text` and `seen` are the
// summary as read before the lock. nullopt when it could not be done (the
// summary changed meanwhile into one that cannot take a note, or could not
// be locked or written): the caller then writes it anew.
std::optional<Summary> noted_summary(const std::string& file, const std::string& account, const DayValue& open,
                                     const DayValue& today, const std::string& text, const std::optional<Summary>& seen) {
  std::optional<Summary> noted;
  const Status r = append_computed_under_lock(file, [&](const std::optional<std::string>& current) -> std::optional<std::string> {
    if (!current) return std::nullopt;
    std::optional<Summary> old = *current == text ? seen : parse_summary(*current);
    if (old && is_current(*old, open, today)) {
      noted = std::move(old);  // brought up to date meanwhile
      return std::string();
    }
    if (!old || !can_take_day_note(*old, open, today)) return std::nullopt;
    std::vector<SummaryDay> closed;
    const DayValue covered = later_of(open, FLOOR_DAY);
    if (old->covered_before < covered) {
      Tail range;
      range.start = daywalk::day_before(covered);
      range.bounded = true;
      range.bound = old->covered_before;
      DayWalk found;
      daywalk::add_closed_day_logs(found, account, range);
      for (auto it = found.days.rbegin(); it != found.days.rend(); ++it) {
        closed.push_back(SummaryDay{{it->year, it->month, it->day}, it->displays, it->clicks});
      }
    }
    std::vector<DayValue> later;
    const DayValue through = later_horizon(today);
    if (old->later.through < through && today < through) {
      Tail ahead;
      ahead.start = through;
      ahead.bounded = true;
      ahead.bound = later_of(daywalk::day_after(old->later.through), daywalk::day_after(today));
      DayWalk found;
      daywalk::add_tail_logs(found, account, ahead);
      for (auto it = found.days.rbegin(); it != found.days.rend(); ++it) later.push_back({it->year, it->month, it->day});
    }
    Summary next = std::move(*old);
    ++next.notes;
    if (!apply_day_note(next, today, closed, later)) return std::nullopt;
    noted = std::move(next);
    return day_note(today, closed, later);
  });
  if (!r.ok() || !noted) return std::nullopt;
  return noted;
}

// The summary last read whole and found current, with its text: a reader
// that walks the same account again (the statistics page walks its month
// and its period) and finds the same text takes it without parsing it
// again. Forgotten with the request's state (forget_summary_reports).
struct ParsedSummary {
  std::string file;
  std::optional<std::string> text;  // nullopt when it was written or noted here
  Summary summary;
};
std::optional<ParsedSummary>& last_parsed() {
  static std::optional<ParsedSummary> last;
  return last;
}

// Keeps `s` as the summary last read (`text` nullopt when the file's text
// is not known) and gives it out.
const Summary& remember(const std::string& file, std::optional<std::string> text, Summary s) {
  last_parsed() = ParsedSummary{file, std::move(text), std::move(s)};
  return last_parsed()->summary;
}

// The account's summary, current on `today` (`open` its first open day):
// read as it stands when it is current, else brought up to date under its
// lock and rewritten. When it cannot be written, the summary computed from
// the logs serves this request all the same.
const Summary& current_summary(const std::string& account, const DayValue& open, const DayValue& today) {
  const std::string file = summary_file(settings().LOG_PATH, account);
  std::optional<std::string> text = read_whole_file(file);
  const auto& last = last_parsed();
  if (text && last && last->file == file && last->text && *last->text == *text && is_current(last->summary, open, today)) {
    return last->summary;
  }
  std::optional<Summary> seen = text ? parse_summary(*text) : std::nullopt;
  if (seen && is_current(*seen, open, today)) return remember(file, std::move(*text), std::move(*seen));
  if (seen && can_take_day_note(*seen, open, today)) {
    if (auto noted = noted_summary(file, account, open, today, *text, seen)) return remember(file, std::nullopt, std::move(*noted));
  }

  std::optional<Summary> result;
  const bool existed = text.has_value();
  // The summary is derived data: written without a flush to the disk.
  const Status r = replace_derived_file(file, [&](const std::optional<std::string>& current) -> std::optional<std::string> {
    // Unchanged since it was read: parsed already.
    const std::optional<Summary> old =
        current && text && *current == *text ? seen : current ? parse_summary(*current) : std::nullopt;
    result = brought_up_to(old, account, open, today);
    if (old && *old == *result) return std::nullopt;  // brought up to date meanwhile
    return format_summary(*result);
  });
  if (!r.ok()) {
    // Not written: not locked (compute never ran), or the rewrite failed.
    if (!result) result = brought_up_to(seen, account, open, today);
    report_unwritten(file, "the figures are counted from the day logs");
  } else if (r.changed() && !existed) {
    // A new summary was made without a lock (there was no file to lock),
    // so a log made for a later day while its later days were looked up
    // may have found no summary to note itself in: look once more, now
    // that any such note lands in the summary.
    const LaterLogs again = later_logs(account, today, nullptr);
    if (again != result->later) {
      replace_derived_file(file, [&](const std::optional<std::string>& current) -> std::optional<std::string> {
        const std::optional<Summary> old = current ? parse_summary(*current) : std::nullopt;
        result = brought_up_to(old, account, open, today);
        if (old && *old == *result) return std::nullopt;
        return format_summary(*result);
      });
    }
  }
  return remember(file, std::nullopt, std::move(*result));
}

}  // namespace

namespace {

// backward_day_walk, with the list of days or (`with_days` false) only the
// totals: the closed days then cost an addition each. `without_today`
// leaves today's log unread (backward_day_walk_totals).
DayWalk summarised_walk(const std::string& account_in, const std::string& newest, const std::string& oldest,
                        bool with_days, bool without_today = false) {
  std::string account = account_in;
  remove_ret(account);
  const daywalk::WalkPlan plan = daywalk::plan_walk(newest, oldest);
  // A walk that starts from no calendar day, or an account that cannot name
  // a file, is counted from the logs alone.
  if (plan.kind != daywalk::WalkPlan::Kind::newest_and_tail || !daywalk::is_calendar_day(plan.tail.start) ||
      !is_plain_name(account))
    return backward_day_walk_of_logs(account, newest, oldest);

  const DayValue today = daywalk::today_value();
  const Summary& summary = current_summary(account, daywalk::first_open_day(today), today);
  const DayValue limit = summary.covered_before;
  const Tail& tail = plan.tail;

  // The days after today that have logs, as far as the summary knows them
  // (past the end of this month): no day without a log is looked for.
  const DayValue known_through = summary.later.known ? summary.later.through : today;
  std::vector<DayValue> later = summary.later.days;
  for (const DayValue& d : summary.created) {
    if (today < d && !(known_through < d)) later.push_back(d);
  }
  std::sort(later.begin(), later.end(), [](const DayValue& a, const DayValue& b) { return b < a; });
  later.erase(std::unique(later.begin(), later.end()), later.end());
  const auto is_known_later = [&](const DayValue& v) { return today < v && !(known_through < v); };

  const auto is_today = [&](const DayValue& v) { return !(v < today) && !(today < v); };
  DayWalk walk;
  if ((is_known_later(plan.first) && !std::binary_search(later.begin(), later.end(), plan.first,
                                                         [](const DayValue& a, const DayValue& b) { return b < a; })) ||
      (without_today && is_today(plan.first))) {
    daywalk::add_empty_newest_day(walk, plan.first);
  } else {
    daywalk::add_newest_day(walk, account, plan.first);
  }

  // Days beyond what the summary knows (a period that ends in a later
  // month) are looked for as the logs' walk would.
  if (known_through < tail.start) {
    Tail beyond = tail;
    const DayValue first_unknown = daywalk::day_after(known_through);
    if (!beyond.bounded || beyond.bound < first_unknown) {
      beyond.bounded = true;
      beyond.bound = first_unknown;
    }
    if (!(beyond.start < beyond.bound)) daywalk::add_tail_logs(walk, account, beyond);
  }
  for (const DayValue& d : later) {
    if (daywalk::tail_visits(tail, d)) daywalk::add_day_log(walk, account, d);
  }

  // Today back to the limit come from their logs: today and yesterday (and
  // the days of the 31-day calendar between, at the turn of a month).
  Tail recent = tail;
  if (today < recent.start) recent.start = today;
  if (without_today && is_today(recent.start)) recent.start = daywalk::day_before(today);
  if (!recent.bounded || recent.bound < limit) {
    recent.bounded = true;
    recent.bound = limit;
  }
  if (!(recent.start < recent.bound)) daywalk::add_tail_logs(walk, account, recent);

  // The closed days are calendar days from 1997 on, in order: the tail
  // visits those from its bound to its start.
  const auto before = [](const SummaryDay& d, const DayValue& v) { return d.day < v; };
  const auto first = tail.bounded ? std::lower_bound(summary.days.begin(), summary.days.end(), tail.bound, before)
                                  : summary.days.begin();
  const auto end = std::upper_bound(first, summary.days.end(), tail.start,
                                    [](const DayValue& v, const SummaryDay& d) { return v < d.day; });
  if (with_days) walk.days.reserve(walk.days.size() + static_cast<std::size_t>(end - first));
  for (auto it = end; it != first;) {
    --it;
    if (with_days) walk.days.push_back(DayTotals{it->day.month, it->day.day, it->day.year, it->displays, it->clicks});
    walk.displays += it->displays;
    walk.clicks += it->clicks;
  }
  return walk;
}

}  // namespace

DayWalk backward_day_walk(const std::string& account, const std::string& newest, const std::string& oldest) {
  return summarised_walk(account, newest, oldest, true);
}

DayWalk backward_day_walk_totals(const std::string& account, const std::string& newest, const std::string& oldest,
                                 bool without_today) {
  return summarised_walk(account, newest, oldest, false, without_today);
}

void forget_summary_reports() {
  reported_files().clear();
  last_parsed().reset();
}

void note_day_log_created(const std::string& account, const std::string& date) {
  if (!is_plain_name(account)) return;
  const std::string file = summary_file(settings().LOG_PATH, account);
  // Without a summary there is nothing to note: whoever builds it looks the
  // later days up (and once more after, see current_summary).
  if (::access(file.c_str(), F_OK) != 0) return;
  append_under_lock(file, created_line(daywalk::value_of(date)));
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
    std::erase_if(rest.later.days, [&](const DayValue& d) { return range.holds(d); });
    std::erase_if(rest.created, [&](const DayValue& d) { return range.holds(d); });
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
