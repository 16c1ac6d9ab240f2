// logs.cpp: the tally letters, recording a display or a click, and
// compaction (logs.h).
#include "logs.h"

#include "data_files.h"
#include "dates.h"
#include "file_lines.h"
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
// less than asked for is the end of a regular file. What is no regular file
// of a sane size is found as read_data_file finds it (file_lines.h): a
// directory fails its read, a device never ends, and only a log that reads
// as empty is looked at with fstat.
bool count_log_file(const std::string& filename, LogCounts& counts, int dir_fd, bool locked) {
  int fd = open_data_file(filename, O_RDONLY, dir_fd);
  if (fd < 0) return false;
  if (locked && !lock_open_file(fd, filename, true).ok()) {
    ::close(fd);
    return false;
  }
  // Left uninitialised: zeroing 64 KiB would cost more than counting a log.
  constexpr std::size_t buffer_size = 64 * 1024;
  static const std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(buffer_size);
  counts = LogCounts{};
  bool ok = true;
  long long read_bytes = 0;
  for (;;) {
    ssize_t n = ::read(fd, buffer.get(), buffer_size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (errno == EISDIR) is_sane_data_file(fd, filename);  // reports it
      ok = false;
      break;
    }
    read_bytes += n;
    if (read_bytes > MAX_DATA_FILE_BYTES) {
      ok = is_sane_data_file(fd, filename);  // reports it
      break;
    }
    LogCounts part = count_log_text(std::string_view(buffer.get(), static_cast<std::size_t>(n)));
    counts.displays += part.displays;
    counts.clicks += part.clicks;
    if (static_cast<std::size_t>(n) < buffer_size) break;
  }
  if (ok && read_bytes == 0) ok = is_sane_data_file(fd, filename);
  if (!ok) counts = LogCounts{};
  ::close(fd);
  return ok;
}


int compress_daily_log(const std::string& filename) {
  // A compaction that cannot be made loses nothing: the letters stay as
  // they are, and a later display compacts them. The log is rewritten in
  // place, never renamed: a writer on another front end whose look-up of
  // the name comes from a cache appends to the file it names all the same.
  rewrite_in_place(filename, [&](const std::optional<std::string>& current) -> std::optional<std::string> {
    if (!current) return std::nullopt;
    std::string compacted = compact_log_text(count_log_text(*current));
    if (compacted == *current) return std::nullopt;  // nothing to gain from a rewrite
    return compacted;
  });
  return 1;
}
