// logs.cpp: day logs and lifetime logs of tally letters, the recording of a
// display or a click, and compaction. The walk that totals an account's day
// logs between two days is in day_walk.cpp.
//
// Formats: docs/data-files.md. A log is only ever appended to under its lock
// (one write of one letter, to the file the name leads to once the lock is
// held) or rewritten whole through replace_file_atomically under the same
// lock, so no tally is lost and a reader sees either the letters before a
// compaction or the compacted form.
#include "common.h"
#include "day_walk.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

LogCounts count_log_text(std::string_view text) {
  LogCounts c;
  for (char ch : text) {
    switch (ch) {
      case 'B': c.displays += 1; break;
      case 'T': c.displays += 10; break;
      case 'H': c.displays += 100; break;
      case 'K': c.displays += 1000; break;
      case 'M': c.displays += 10000; break;
      case 'C': c.clicks += 1; break;
      case 't': c.clicks += 10; break;
      case 'h': c.clicks += 100; break;
      case 'k': c.clicks += 1000; break;
      case 'm': c.clicks += 10000; break;
      default: break;
    }
  }
  return c;
}

std::string compact_log_text(const LogCounts& counts) {
  static const struct {
    long long value;
    char display, click;
  } units[] = {{10000, 'M', 'm'}, {1000, 'K', 'k'}, {100, 'H', 'h'}, {10, 'T', 't'}, {1, 'B', 'C'}};
  std::string out;
  long long d = counts.displays, c = counts.clicks;
  for (const auto& u : units) {
    out.append(static_cast<std::size_t>(d / u.value), u.display);
    d %= u.value;
  }
  for (const auto& u : units) {
    out.append(static_cast<std::size_t>(c / u.value), u.click);
    c %= u.value;
  }
  return out;
}

std::string day_log_name(const std::string& date_str, const std::string& USERNAME) {
  std::string name = USERNAME;
  remove_ret(name);
  return LOG_PATH + date_filename(date_str) + name + ".dly";
}

// A small log costs one open, one read and one close: a read that returns
// less than asked for is the end of a regular file.
bool daywalk::count_log_file(const std::string& filename, LogCounts& counts, int dir_fd) {
  int fd = ::openat(dir_fd, filename.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // Left uninitialised: zeroing 64 KiB would cost more than counting a log.
  constexpr std::size_t buffer_size = 64 * 1024;
  static const std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(buffer_size);
  counts = LogCounts{};
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(fd, buffer.get(), buffer_size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      break;
    }
    LogCounts part = count_log_text(std::string_view(buffer.get(), static_cast<std::size_t>(n)));
    counts.displays += part.displays;
    counts.clicks += part.clicks;
    if (static_cast<std::size_t>(n) < buffer_size) break;
  }
  ::close(fd);
  return ok;
}


namespace {

// Appends one tally letter to today's day log of the account. A name that
// could lead out of the data directory is never made into a file name. A
// letter that cannot be written is reported on standard error (the web
// server's error log), since the count is then one short.
void record_tally(const std::string& ad_name, char letter, bool may_compact) {
  std::string name = ad_name;
  remove_ret(name);
  if (!is_plain_name(name)) return;
  const std::string date = get_date();
  std::string filename = day_log_name(date, name);
  bool created = false;
  switch (append_under_lock(filename, std::string_view(&letter, 1), &created)) {
    case LockedWrite::written: break;
    case LockedWrite::busy:
      std::fprintf(stderr, "%s of account %s not recorded: the lock of %s stayed busy for %d ms\n",
                   letter == 'B' ? "display" : "click", name.c_str(), filename.c_str(), LOCK_WAIT_MS);
      return;
    case LockedWrite::failed:
      std::fprintf(stderr, "%s of account %s not recorded: %s: %s\n", letter == 'B' ? "display" : "click",
                   name.c_str(), filename.c_str(), std::strerror(errno));
      return;
  }
  if (created) note_day_log_created(name, date);
  // About one display in a thousand compacts the log.
  if (may_compact && random_below(1000) == 20) compress_daily_log(filename);
}

// Rewrites a log in compacted form under its lock. Returns 1 when the file
// was there (compacted, or already compact), 0 when it could not be opened.
int compact_log_file(const std::string& filename) {
  bool existed = false;
  replace_file_atomically(filename, [&](const std::optional<std::string>& current) -> std::optional<std::string> {
    if (!current) return std::nullopt;
    existed = true;
    std::string compacted = compact_log_text(count_log_text(*current));
    if (compacted == *current) return std::nullopt;  // nothing to gain from a rewrite
    return compacted;
  });
  return existed || ::access(filename.c_str(), R_OK) == 0 ? 1 : 0;
}

}  // namespace

int record_display(const std::string& ad_name) {
  record_tally(ad_name, 'B', true);
  return 1;
}

int record_click(const std::string& ad_name) {
  record_tally(ad_name, 'C', false);
  return 1;
}

int compress_daily_log(const std::string& filename) {
  compact_log_file(filename);
  return 1;
}

int compress_logs(const std::string& AD) {
  std::string name = AD;
  remove_ret(name);
  return compact_log_file(LOG_PATH + name + ".log");
}

int check_if_exists(const std::string& date_str, const std::string& USERNAME) {
  return ::access(day_log_name(date_str, USERNAME).c_str(), R_OK) == 0 ? 1 : 0;
}

int tabulate_daily_table(int month, int day, int year, const std::string& USERNAME,
                         std::vector<long long>& display_arr, std::vector<long long>& click_arr, int i) {
  if (i < 0) return 1;
  LogCounts c;
  if (!daywalk::count_log_file(day_log_name(convert_to_string(month, day, year), USERNAME), c)) return 1;
  auto slot = static_cast<std::size_t>(i);
  if (slot >= display_arr.size()) display_arr.resize(slot + 1);
  if (slot >= click_arr.size()) click_arr.resize(slot + 1);
  display_arr[slot] = c.displays;
  click_arr[slot] = c.clicks;
  return 1;
}
