// logs.h: day logs and lifetime logs of tally letters, the recording of a
// display or a click, and compaction (formats: docs/data-files.md).
//
// A log is only ever appended to under its lock (one write of one letter, to
// the file the name leads to once the lock is held) or rewritten whole
// through replace_file_atomically under the same lock, so no tally is lost
// and a reader sees either the letters before a compaction or the compacted
// form. The walk that totals an account's logs is in day_walk.h.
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
// cannot be opened or read. With `dir_fd`, `filename` is taken relative to
// that directory.
bool count_log_file(const std::string& filename, LogCounts& counts, int dir_fd = AT_FDCWD);

// Appends one "B" to today's day log of the account (in the data directory
// of settings()) under the log's lock, and now and then (one display in a
// thousand) compacts the log. A letter that cannot be written is reported
// on standard error, which the web server keeps in its error log. Always 1.
int record_display(const std::string& ad_name);
// Appends one "C" to today's day log of the account, as record_display.
int record_click(const std::string& ad_name);
// Rewrites the log `filename` with its totals in compacted form, under its
// lock; the totals never change. Returns 1, also when it cannot be opened.
int compress_daily_log(const std::string& filename);
