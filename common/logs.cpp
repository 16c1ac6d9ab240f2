// logs.cpp: the tally letters, recording a display or a click, and
// compaction (logs.h).
#include "logs.h"

#include "data_files.h"
#include "dates.h"
#include "locked_files.h"
#include "request.h"
#include "runtime.h"
#include "settings.h"
#include "summary.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <fcntl.h>
#include <unistd.h>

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

// A small log costs one open, one read and one close: a read that returns
// less than asked for is the end of a regular file.
bool count_log_file(const std::string& filename, LogCounts& counts, int dir_fd) {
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
  const std::string filename = day_log_file(settings().LOG_PATH, date, name);
  bool created = false;
  const Status written = append_under_lock(filename, std::string_view(&letter, 1), &created);
  if (!written.ok()) {
    std::fprintf(stderr, "%s of account %s not recorded: %s\n", letter == 'B' ? "display" : "click", name.c_str(),
                 written.reason().c_str());
    return;
  }
  if (created) note_day_log_created(name, date);
  // About one display in a thousand compacts the log.
  if (may_compact && random_below(1000) == 20) compress_daily_log(filename);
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
  // A compaction that cannot be made loses nothing: the letters stay as
  // they are, and a later display compacts them.
  replace_file_atomically(filename, [&](const std::optional<std::string>& current) -> std::optional<std::string> {
    if (!current) return std::nullopt;
    std::string compacted = compact_log_text(count_log_text(*current));
    if (compacted == *current) return std::nullopt;  // nothing to gain from a rewrite
    return compacted;
  });
  return 1;
}
