// logs.h: day logs and lifetime logs of tally letters, the recording of a
// display or a click, and compaction (formats: docs/data-files.md).
//
// A log is only ever appended to under its lock (one write of one letter, to
// the file the name leads to once the lock is held: counting.h) or
// compacted in place under the same lock (rewrite_in_place, locked_files.h),
// so no tally is lost and a reader sees either the letters before a
// compaction or the compacted form. The walk that totals an account's logs
// is in day_walk.h.
#pragma once

#include <fcntl.h>

#include <string>
#include <string_view>


struct LogCounts {
  long long displays = 0;
  long long clicks = 0;
};
// Sums the tally letters of a log's bytes; other bytes count nothing.
LogCounts count_log_text(std::string_view text);
// The compacted form of the totals (MKHTB then mkhtC).
std::string compact_log_text(const LogCounts& counts);
// Counts the tally letters of a log file into `counts`; false when it
// cannot be opened or read (or is no regular file of a sane size). With
// `dir_fd`, `filename` is taken relative to that directory. `locked` reads
// under a shared lock, for a log that may still be compacted (an open day's):
// the letters before the compaction or after it, never a mixture.
bool count_log_file(const std::string& filename, LogCounts& counts, int dir_fd = AT_FDCWD, bool locked = false);

// Rewrites the log `filename` with its totals in compacted form, under its
// lock; the totals never change. Returns 1, also when it cannot be opened.
int compress_daily_log(const std::string& filename);
