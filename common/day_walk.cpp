// day_walk.cpp: the backward day walk over the day logs, which totals an
// account's day logs from a newest day back to an oldest one.
//
// The walk visits the newest day F, then steps back one day at a time in the
// 31-day calendar (decrement_date) and counts every visited day whose log
// exists. It ends after the oldest day O (met as text, or by value when O is
// a date), before any day earlier than O, and before 1997. F always takes
// days[0]; when F itself lies before O nothing is counted.
//
// Visiting every calendar day costs one file test per day: a period that
// reaches back to 1997 is some 10 000 tests per account, and the accounts
// table walks every account. So the walk knows two ways to find the days
// with logs, and both give exactly the totals of the day-by-day walk:
//  - probing: try to open the log of each visited day (cheap for a short
//    walk in a large directory, e.g. the days since yesterday);
//  - the listing: one read of the data directory, indexed by account, after
//    which a walk opens only the logs that exist in its range (cheap for a
//    long walk, and for a process that walks many accounts).
// A listing is reused while the directory's modification time is unchanged
// (and was not so recent that a change in the same clock tick could hide).
// When it is out of date, walks probe until the probes made since the last
// listing cost about as much as a new listing would, and then list again; so
// a busy directory never costs more than about twice the probing walk.
//
// The readers do not walk closed days here: the summary of closed days
// (summary.cpp) holds them, and is built from these same routines.
#include "day_walk.h"

#include "data_files.h"
#include "dates.h"
#include "logs.h"
#include "request.h"
#include "runtime.h"
#include "settings.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace daywalk {

DayValue value_of(const std::string& date) {
  const CalendarDay f = date_fields(date);
  return {f.year, f.month, f.day};
}

DayValue day_before(const DayValue& v) {
  if (v.day > 1) return {v.year, v.month, v.day - 1};
  if (v.month <= 1) return {v.year - 1, 12, 31};
  return {v.year, v.month - 1, 31};
}

bool is_calendar_day(const DayValue& v) { return v.month >= 1 && v.month <= 12 && v.day >= 1 && v.day <= 31; }

DayValue today_value() {
  const std::tm now = local_now();
  return {now.tm_year + 1900, now.tm_mon + 1, now.tm_mday};
}

DayValue day_after(const DayValue& v) {
  if (v.day < 31) return {v.year, v.month, v.day + 1};
  if (v.month < 12) return {v.year, v.month + 1, 1};
  return {v.year + 1, 1, 1};
}

DayValue first_open_day(const DayValue& today) {
  if (today.day > 1) return {today.year, today.month, today.day - 1};
  // The 1st: yesterday is the last day of the month before, worked out
  // here rather than by the C library, which would read the time zone
  // again.
  const int month = today.month > 1 ? today.month - 1 : 12;
  const int year = today.month > 1 ? today.year : today.year - 1;
  static constexpr int LENGTHS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return {year, month, month == 2 && leap ? 29 : LENGTHS[month - 1]};
}

DayValue first_open_day() { return first_open_day(today_value()); }

// In the start's year the walk visits the rest of the start's month and the
// months below it; every earlier year whole, months 1 to 12 with days 1 to
// 31.
bool tail_visits(const Tail& tail, const DayValue& v) {
  if (v.year < FLOOR_YEAR || v.day < 1) return false;
  if (tail.bounded && v < tail.bound) return false;
  if (v.year < tail.start.year) return v.month >= 1 && v.month <= 12 && v.day <= 31;
  if (v.year > tail.start.year) return false;
  if (v.month == tail.start.month) return v.day <= tail.start.day;
  return v.month >= 1 && v.month < tail.start.month && v.day <= 31;
}

}  // namespace daywalk

namespace {

using daywalk::DayValue;
using daywalk::FLOOR_YEAR;
using daywalk::Tail;
using daywalk::day_before;
using daywalk::tail_visits;
using daywalk::value_of;

int two_digit_year_of(int year) { return year % 100 < 0 ? -(year % 100) : year % 100; }

// The year a two-digit year stands for (the readers' rule).
int widen_year(int yy) { return yy < 96 ? 2000 + yy : 1900 + yy; }

// A text is a date when each of its three fields, month/day/year, begins
// with a digit (after blanks, as the readers skip them). "ERROR", the empty
// text and other words are not: such an oldest day is never met by value.
bool is_date_text(std::string_view s) {
  auto field_ok = [](std::string_view f) {
    std::size_t i = 0;
    while (i < f.size() && std::isspace(static_cast<unsigned char>(f[i]))) ++i;
    return i < f.size() && std::isdigit(static_cast<unsigned char>(f[i]));
  };
  auto first = s.find('/');
  if (first == std::string_view::npos) return false;
  auto second = s.find('/', first + 1);
  if (second == std::string_view::npos) return false;
  return field_ok(s.substr(0, first)) && field_ok(s.substr(first + 1, second - first - 1)) &&
         field_ok(s.substr(second + 1));
}

// A day log the listing found: the numbers of its day as its name writes
// them.
struct LoggedDay {
  int month, day, two_digit_year;
};

struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
struct NameEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return a == b; }
};

// The listing of the data directory: which day logs exist, by account.
struct DayLogListing {
  bool present = false;
  std::string dir;
  std::string name_prefix;
  int dir_fd = -1;  // the listed directory: its logs open without a path walk
  dev_t dev = 0;
  ino_t ino = 0;
  timespec mtime{};
  bool trusted = false;  // the modification time can prove it current
  DayValue first_open;   // every day before this one was closed when the listing began
  bool born_known = false;
  statx_timestamp born{};  // tells this directory from a later one that got its inode number
  std::unordered_map<std::string, std::vector<LoggedDay>, NameHash, NameEqual> by_account;
};

struct WalkCache {
  DayLogListing listing;
  std::string probe_dir;
  long long probes_since_listing = 0;
  std::string probe_fd_dir;
  int probe_fd = -1;  // probe_fd_dir held open, while it is the directory at that path
  dev_t probe_dev = 0;
  ino_t probe_ino = 0;
};

WalkCache& walk_cache() {
  static WalkCache cache;
  return cache;
}

}  // namespace

namespace daywalk {

void forget_walk_cache() {
  WalkCache& cache = walk_cache();
  if (cache.listing.dir_fd >= 0) ::close(cache.listing.dir_fd);
  if (cache.probe_fd >= 0) ::close(cache.probe_fd);
  cache = WalkCache{};
}

}  // namespace daywalk

namespace {

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool listing_is_current(const DayLogListing& l, const std::string& dir, const std::string& name_prefix,
                        const struct stat& st) {
  return l.present && l.dir == dir && l.name_prefix == name_prefix && l.dev == st.st_dev && l.ino == st.st_ino &&
         l.trusted && same_time(l.mtime, st.st_mtim);
}

// The directory's birth time, where the file system keeps one.
bool birth_time(const std::string& dir, statx_timestamp& born) {
  struct statx stx {};
  if (::statx(AT_FDCWD, dir.c_str(), 0, STATX_BTIME, &stx) != 0 || !(stx.stx_mask & STATX_BTIME)) return false;
  born = stx.stx_btime;
  return true;
}

// Whether the listing was taken of this very directory, however it changed
// since.
bool lists_directory(const DayLogListing& l, const std::string& dir, const std::string& name_prefix,
                     const struct stat& st) {
  statx_timestamp born{};
  return l.present && l.born_known && l.dir == dir && l.name_prefix == name_prefix && l.dev == st.st_dev &&
         l.ino == st.st_ino && birth_time(dir, born) && born.tv_sec == l.born.tv_sec && born.tv_nsec == l.born.tv_nsec;
}

// Lists the directory whose state before the listing was `st`. A change
// made in the same clock tick as the last one before the listing would
// leave the modification time as it was, so a listing taken within a second
// of the last change serves the walk at hand only.
bool list_day_logs(DayLogListing& l, const std::string& dir, const std::string& name_prefix, const struct stat& st) {
  timespec started{};
  clock_gettime(CLOCK_REALTIME, &started);
  const DayValue first_open = daywalk::first_open_day();
  DIR* dp = ::opendir(dir.c_str());
  if (!dp) return false;
  if (l.dir_fd >= 0) ::close(l.dir_fd);
  l.dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  l.by_account.clear();
  while (dirent* e = ::readdir(dp)) {
    std::string_view name(e->d_name);
    if (name.substr(0, name_prefix.size()) != name_prefix) continue;
    name.remove_prefix(name_prefix.size());
    DayLogName day;
    if (!parse_day_log_name(name, day)) continue;
    auto it = l.by_account.find(day.account);
    if (it == l.by_account.end()) it = l.by_account.emplace(std::string(day.account), std::vector<LoggedDay>{}).first;
    it->second.push_back(LoggedDay{day.month, day.day, day.two_digit_year});
  }
  ::closedir(dp);
  l.present = l.dir_fd >= 0;
  l.dir = dir;
  l.name_prefix = name_prefix;
  l.dev = st.st_dev;
  l.ino = st.st_ino;
  l.mtime = st.st_mtim;
  l.trusted = started.tv_sec > st.st_mtim.tv_sec + 1;
  l.first_open = first_open;
  l.born_known = birth_time(dir, l.born);
  return true;
}

// A listing costs about one probe per this many directory entries, and an
// entry takes about this many bytes of a directory's size.
constexpr long long ENTRIES_PER_PROBE = 8;
constexpr long long BYTES_PER_ENTRY = 32;

// Roughly how many days the tail visits; only the choice of strategy uses it.
long long tail_length(const Tail& tail) {
  DayValue low = tail.bounded ? tail.bound : DayValue{FLOOR_YEAR, 1, 1};
  long long days = (static_cast<long long>(tail.start.year) - low.year) * 372 +
                   (static_cast<long long>(tail.start.month) - low.month) * 31 + (tail.start.day - low.day) + 1;
  return std::max(days, 1LL);
}

std::string day_log_of(const DayValue& v, const std::string& account) {
  return day_log_file(settings().LOG_PATH, convert_to_string(v.month, v.day, v.year), account);
}

// The first open day, worked out once a second: asked for every log a walk
// reads.
DayValue first_open_now() {
  static std::time_t known_at = -1;
  static DayValue known;
  const std::time_t t = current_time();
  if (t != known_at) {
    known_at = t;
    known = daywalk::first_open_day();
  }
  return known;
}

// Adds the day to the walk when its log `file` can be read, or `always`.
// The log of an open day is read under its shared lock: a compaction
// rewrites it in place (logs.h).
void count_day(DayWalk& walk, const DayValue& v, const std::string& file, bool always, int dir_fd = AT_FDCWD) {
  LogCounts c;
  if (!count_log_file(file, c, dir_fd, !(v < first_open_now())) && !always) return;
  walk.days.push_back(DayTotals{v.month, v.day, v.year, c.displays, c.clicks});
  walk.displays += c.displays;
  walk.clicks += c.clicks;
}

// Appends the name of the account's day log of a day whose text reads back
// as its value, as day_log_file would name it.
void append_day_log(std::string& s, const DayValue& v, const std::string& account) {
  append_day_log_name(s, v.month, v.day, two_digit_year_of(v.year), account);
}

// Probing: the literal day-by-day walk of the tail. Up to a day of five
// digits a day's text reads back as the value it was written from, so the
// walk steps by value and names each day's log directly.
// With `dir_fd` (the data directory, or -1 when it could not be opened),
// each probe opens relative to the directory: the kernel does not look the
// directory's path up again for every day.
void probe_tail(DayWalk& walk, const std::string& account, const Tail& tail, int dir_fd,
                const std::string& name_prefix) {
  const std::string& base = dir_fd >= 0 ? name_prefix : settings().LOG_PATH;
  std::string name;
  for (DayValue v = tail.start; v.year >= FLOOR_YEAR; v = day_before(v)) {
    if (tail.bounded && v < tail.bound) break;
    name = base;
    append_day_log(name, v, account);
    count_day(walk, v, name, false, dir_fd >= 0 ? dir_fd : AT_FDCWD);
  }
}

// The data directory `dir`, whose state is `st`, held open for the probes
// of every walk of the process; opened anew when another directory has
// taken its path.
int probe_directory(WalkCache& cache, const std::string& dir, const struct stat& st) {
  if (cache.probe_fd >= 0 && cache.probe_fd_dir == dir && cache.probe_dev == st.st_dev && cache.probe_ino == st.st_ino)
    return cache.probe_fd;
  if (cache.probe_fd >= 0) ::close(cache.probe_fd);
  cache.probe_fd_dir = dir;
  cache.probe_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat opened {};
  if (cache.probe_fd >= 0 && ::fstat(cache.probe_fd, &opened) == 0) {
    cache.probe_dev = opened.st_dev;
    cache.probe_ino = opened.st_ino;
  } else {
    cache.probe_dev = 0;
    cache.probe_ino = 0;
  }
  return cache.probe_fd;
}

// A day of six digits or more no longer fits the date reader, so such a walk
// takes its first steps through the texts themselves, as decrement_date
// writes and rereads them.
void probe_tail_by_text(DayWalk& walk, const std::string& account, const std::string& newest,
                        const std::string& oldest, const Tail& tail) {
  for (std::string d = decrement_date(newest); calculate_year(d) >= FLOOR_YEAR; d = decrement_date(d)) {
    DayValue v = value_of(d);
    if (tail.bounded && v < tail.bound) break;
    count_day(walk, v, day_log_of(v, account), false);
    if (d == oldest || (tail.bounded && v == tail.bound)) break;
  }
}

// The listing: only the logs of the account that the walk would visit.
void listed_tail(DayWalk& walk, const std::string& account, const Tail& tail, const DayLogListing& listing) {
  auto it = listing.by_account.find(std::string_view(account));
  if (it == listing.by_account.end()) return;
  std::vector<DayValue> visited;
  for (const LoggedDay& l : it->second) {
    DayValue v{widen_year(l.two_digit_year), l.month, l.day};
    if (tail_visits(tail, v)) visited.push_back(v);
  }
  std::sort(visited.begin(), visited.end(), [](const DayValue& a, const DayValue& b) { return b < a; });
  for (const DayValue& v : visited) {
    // A visited day's text reads back as its value (see probe_tail), so its
    // prefix is written directly.
    std::string name = listing.name_prefix;
    append_day_log(name, v, account);
    count_day(walk, v, name, false, listing.dir_fd);
  }
}

}  // namespace

namespace daywalk {

WalkPlan plan_walk(const std::string& newest, const std::string& oldest) {
  WalkPlan plan;
  plan.first = value_of(newest);
  if (plan.first.year < FLOOR_YEAR) return plan;
  const bool oldest_is_date = is_date_text(oldest);
  const DayValue last = value_of(oldest);
  if (newest == oldest || (oldest_is_date && plan.first == last)) {
    plan.kind = WalkPlan::Kind::newest_only;
    return plan;
  }
  if (oldest_is_date && plan.first < last) return plan;  // the newest day lies before the period

  plan.kind = WalkPlan::Kind::newest_and_tail;
  Tail& tail = plan.tail;
  tail.start = value_of(decrement_date(newest));
  if (oldest_is_date) {
    tail.bounded = true;
    tail.bound = last;
  } else if (convert_to_string(last.month, last.day, last.year) == oldest && tail_visits(tail, last)) {
    // An oldest day that is no date can still be met as text.
    tail.bounded = true;
    tail.bound = last;
  }
  return plan;
}

void add_newest_day(DayWalk& walk, const std::string& account, const DayValue& first) {
  count_day(walk, first, day_log_of(first, account), true);
}

void add_empty_newest_day(DayWalk& walk, const DayValue& first) {
  walk.days.push_back(DayTotals{first.month, first.day, first.year, 0, 0});
}

void add_day_log(DayWalk& walk, const std::string& account, const DayValue& v) {
  count_day(walk, v, day_log_of(v, account), false);
}

void add_tail_logs(DayWalk& walk, const std::string& account, const Tail& tail) {
  const auto [dir, name_prefix] = data_directory_parts(settings().LOG_PATH);
  // A few days (yesterday and today, for a reader with a current summary)
  // are tried by their names: looking at the directory first would cost
  // more than the tries.
  constexpr long long SHORT_TAIL_DAYS = 8;
  if (tail_length(tail) <= SHORT_TAIL_DAYS) {
    probe_tail(walk, account, tail, -1, name_prefix);
    return;
  }
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) {
    probe_tail(walk, account, tail, -1, name_prefix);
    return;
  }
  WalkCache& cache = walk_cache();
  bool use_listing = listing_is_current(cache.listing, dir, name_prefix, st);
  if (!use_listing) {
    if (cache.probe_dir != dir) {
      cache.probe_dir = dir;
      cache.probes_since_listing = 0;
    }
    const long long listing_cost = static_cast<long long>(st.st_size) / BYTES_PER_ENTRY / ENTRIES_PER_PROBE + 16;
    const long long length = tail_length(tail);
    if (cache.probes_since_listing + length >= listing_cost && list_day_logs(cache.listing, dir, name_prefix, st)) {
      cache.probes_since_listing = 0;
      use_listing = true;
    } else {
      cache.probes_since_listing += length;
    }
  }
  if (use_listing) listed_tail(walk, account, tail, cache.listing);
  else probe_tail(walk, account, tail, probe_directory(cache, dir, st), name_prefix);
}

void add_closed_day_logs(DayWalk& walk, const std::string& account, const Tail& tail) {
  const auto [dir, name_prefix] = data_directory_parts(settings().LOG_PATH);
  struct stat st {};
  const DayLogListing& listing = walk_cache().listing;
  // A clock set back since the listing could have let a day count again
  // that the listing took for closed.
  if (::stat(dir.c_str(), &st) == 0 && lists_directory(listing, dir, name_prefix, st) &&
      tail.start < listing.first_open && !(first_open_day() < listing.first_open)) {
    listed_tail(walk, account, tail, listing);
    return;
  }
  add_tail_logs(walk, account, tail);
}

}  // namespace daywalk

DayWalk backward_day_walk_of_logs(const std::string& account_in, const std::string& newest, const std::string& oldest) {
  std::string account = account_in;
  remove_ret(account);
  const daywalk::WalkPlan plan = daywalk::plan_walk(newest, oldest);
  DayWalk walk;
  switch (plan.kind) {
    case daywalk::WalkPlan::Kind::nothing:
      walk.days.push_back(DayTotals{plan.first.month, plan.first.day, plan.first.year, 0, 0});
      break;
    case daywalk::WalkPlan::Kind::newest_only:
      daywalk::add_newest_day(walk, account, plan.first);
      break;
    case daywalk::WalkPlan::Kind::newest_and_tail:
      daywalk::add_newest_day(walk, account, plan.first);
      if (plan.tail.start.day < 100000) daywalk::add_tail_logs(walk, account, plan.tail);
      else probe_tail_by_text(walk, account, newest, oldest, plan.tail);
      break;
  }
  return walk;
}
