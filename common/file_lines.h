// file_lines.h: reading a data file, whole or line by line.
//
// The line readers follow one convention: a file that cannot be opened
// reads as "ERROR" and a missing line as the empty text; callers substitute
// their own defaults. Readers take no lock: every data file is replaced
// whole (locked_files.h), so a reader sees the old file or the new one.
#pragma once

#include "request.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
// The whole file; nullopt when it cannot be opened. Meant for the regular
// files of the installation: a read that returns less than asked is taken
// as the end of the file.
std::optional<std::string> read_whole_file(const std::string& filename);
// The whole file when it is a regular file; nullopt otherwise (a directory,
// a FIFO, which does not hold the reader up) or when it cannot be opened.
// The test is made on the open file: one look-up of the name, not two, on a
// network file system.
std::optional<std::string> read_regular_file(const std::string& filename);
// What the open regular file `fd` holds from its offset to its end, read
// as read_whole_file reads (a short read is the end); `fd` stays open.
// nullopt on a read error.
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
