// file_lines.cpp: reading a data file (file_lines.h).
#include "file_lines.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

std::optional<std::string> read_open_file(int fd) {
  std::string content;
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    content.append(buf, static_cast<std::size_t>(n));
    // A regular file answers a read short only at its end, so a small file
    // costs one read, not a second one that finds nothing (a round trip on
    // a network file system).
    if (static_cast<std::size_t>(n) < sizeof buf) return content;
  }
}

namespace {

// read_open_file, and then the descriptor is closed.
std::optional<std::string> read_to_end(int fd) {
  auto content = read_open_file(fd);
  ::close(fd);
  return content;
}

}  // namespace

std::optional<std::string> read_whole_file(const std::string& filename) {
  const int fd = ::open(filename.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  return read_to_end(fd);
}

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    lines.emplace_back(text.substr(0, nl));
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
  }
  return lines;
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) {
    text += line;
    text += '\n';
  }
  return text;
}

RegularFile::RegularFile(RegularFile&& other) noexcept : fd(std::exchange(other.fd, -1)), size(other.size) {}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
  if (this != &other) {
    if (fd >= 0) ::close(fd);
    fd = std::exchange(other.fd, -1);
    size = other.size;
  }
  return *this;
}

RegularFile::~RegularFile() {
  if (fd >= 0) ::close(fd);
}

std::optional<RegularFile> open_regular_file(const std::string& filename) {
  RegularFile file;
  file.fd = ::open(filename.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (file.fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  file.size = static_cast<std::size_t>(st.st_size);
  return file;
}

std::optional<std::string> read_regular_file(const std::string& filename) {
  auto file = open_regular_file(filename);
  if (!file) return std::nullopt;
  return read_open_file(file->fd);
}

std::optional<std::vector<std::string>> read_lines(const std::string& filename) {
  auto content = read_whole_file(filename);
  if (!content) return std::nullopt;
  return split_lines(*content);
}

// A long line is cut rather than split, so the lines after it keep their
// numbers.
std::string nth_line(const std::optional<std::vector<std::string>>& lines, int item, std::size_t limit) {
  if (!lines) return "ERROR";
  if (item < 1 || static_cast<std::size_t>(item) > lines->size()) return "";
  std::string line = (*lines)[static_cast<std::size_t>(item - 1)];
  return cut_to(line, limit);
}

std::string get_from_file(const std::string& filename, int item) {
  return nth_line(read_lines(filename), item, LINE_CAPACITY);
}
