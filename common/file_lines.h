// file_lines.h: opening and reading a data file, whole or line by line.
//
// The line readers follow one convention: a file that cannot be opened
// reads as "ERROR" and a missing line as the empty text; callers substitute
// their own defaults. Readers take no lock: every data file is replaced
// whole or changed in place in one write (locked_files.h), so a reader sees
// the old file or the new one.
//
// Every data file is opened through open_data_file and checked to be a
// regular file of a sane size before it is read: a FIFO, a directory, a
// device (a link to /dev/zero) or a file of gigabytes where a data file
// should be is reported on standard error and read as missing, instead of
// holding the program up or filling its memory.
#pragma once

#include "request.h"

#include <fcntl.h>
#include <sys/types.h>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The largest data file the programs read: far larger than any day log,
// list or summary of a site grows (docs/data-files.md).
constexpr long long MAX_DATA_FILE_BYTES = 16LL << 20;
// How long a name whose look-up led to a file replaced meanwhile is looked
// up again (below).
constexpr int STALE_NAME_WAIT_MS = 5000;

// Opens the data file `path` (relative to `dir_fd`) with `flags`, as every
// reader and writer does. Never waits for a FIFO (O_NONBLOCK). On a network
// file system a name can lead, for a moment, to a file that another front
// end has just renamed over or removed (ESTALE): the name is then looked up
// again, with growing pauses, for at most STALE_NAME_WAIT_MS, as NFS clients
// do. -1 with errno when it cannot be opened.
int open_data_file(const std::string& path, int flags, int dir_fd = AT_FDCWD);
// What the open data file `fd` (named `path`) holds from its offset to its
// end, as read_open_file reads it; nullopt (reported, with errno) when it is
// no regular file of a sane size: more than MAX_DATA_FILE_BYTES is never
// read, a directory fails its read, and what reads as empty is checked with
// fstat (a FIFO, a device). A regular file with something in it costs no
// call beyond its reads.
std::optional<std::string> read_data_file(int fd, const std::string& path);
// Forgets which bad files this request has reported (a resident program,
// after each request: page_view_program.h).
void forget_bad_file_reports();
// Whether the open `fd` of the data file `path` is a regular file of at
// most `max_bytes` (no bound when negative). When it is not, standard error
// says so (once per file and process) and errno is EINVAL (not a regular
// file) or EFBIG (too large).
bool is_sane_data_file(int fd, const std::string& path, long long max_bytes = MAX_DATA_FILE_BYTES);
// True when the file system of `dir` answers reads from caches of its own
// that a writer on another machine does not clear: a FUSE file system (a
// GlusterFS client, whose read caches are on by default). What is read
// under a file's lock there is read with O_DIRECT, so that it comes from
// the server. Decided once per process and directory: a local disk costs
// one stat(), the mount table is read only for a file system without a
// device of its own.
bool reads_bypass_client_caches(const std::string& dir);
// The same for the file system of the device `dev` (st_dev of an open
// file): no call at all on a local disk.
bool reads_bypass_client_caches(dev_t dev);

// Line `item` (from 1) of the file without its line end, at most 499
// characters; "ERROR" when the file cannot be opened, "" when it is shorter.
std::string get_from_file(const std::string& filename, int item);
// The lines of a text without their line feeds: "a\nb\n" and "a\nb" give
// "a", "b"; "" gives none and "\n" one empty line.
std::vector<std::string> split_lines(std::string_view text);
// The lines, each followed by one line feed.
std::string join_lines(const std::vector<std::string>& lines);
// Every line of a file without line ends (split_lines of the file); nullopt
// when it cannot be opened.
std::optional<std::vector<std::string>> read_lines(const std::string& filename);
// Line `item` (from 1) of what read_lines gave, as get_from_file reads it:
// "ERROR" when the file could not be opened, "" past its end, cut to `limit`.
// For readers that take several lines of one file from one read.
std::string nth_line(const std::optional<std::vector<std::string>>& lines, int item, std::size_t limit = LINE_CAPACITY);
// The whole data file; nullopt when it cannot be opened or read, or is no
// regular file of a sane size (reported, is_sane_data_file). A read that
// returns less than asked is taken as the end of the file.
std::optional<std::string> read_whole_file(const std::string& filename);
// read_whole_file for a file outside the data directory that may be of any
// size, such as a banner image: any regular file; nullopt for every other
// kind (not reported) and when it cannot be opened.
std::optional<std::string> read_regular_file(const std::string& filename);
// read_open_file for a descriptor opened with O_DIRECT, whose reads must
// be aligned (a network file system passes the flag on to the server's
// disk): from offset 0, in aligned pieces, to the end.
std::optional<std::string> read_open_file_direct(int fd);
// What the open regular file `fd` holds from its offset to its end, read
// as read_whole_file reads (a short read is the end); `fd` stays open.
// nullopt on a read error, and with EFBIG past MAX_DATA_FILE_BYTES.
std::optional<std::string> read_open_file(int fd);
// An open regular file and its size when it was opened; the descriptor
// is closed with the object.
struct RegularFile {
  int fd = -1;
  std::size_t size = 0;
  RegularFile() = default;
  RegularFile(RegularFile&& other) noexcept;
  RegularFile& operator=(RegularFile&& other) noexcept;
  ~RegularFile();
};
// The file opened for reading when it is a regular file (tested on the
// open file, as read_regular_file does); nullopt otherwise.
std::optional<RegularFile> open_regular_file(const std::string& filename);
