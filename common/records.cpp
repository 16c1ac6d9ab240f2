// records.cpp: the account files <name>.inf, .url, .alt and .pas.
//
// A file that cannot be opened reads as "ERROR" and a missing line as the
// empty text; callers substitute their own defaults.
#include "common.h"

#include <utility>

#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const char* const PLACEHOLDER_IMAGE_URL = "/images/placeholder.gif";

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

namespace {

std::string line_of(const std::string& filename, int item, std::size_t limit) {
  return nth_line(read_lines(filename), item, limit);
}

}  // namespace

std::string get_from_file(const std::string& filename, int item) { return line_of(filename, item, LINE_CAPACITY); }

std::string get_URL(const std::string& USERNAME) { return line_of(LOG_PATH + USERNAME + ".url", 1, NAME_CAPACITY); }

std::optional<std::string> refused_click_scheme(std::string_view url) {
  // Read the way a browser reads an address: leading blanks and control
  // bytes dropped, tabs and line ends inside ignored, the scheme in any case.
  std::string scheme;
  bool started = false;
  for (unsigned char c : url) {
    if (!started && c <= 0x20) continue;
    started = true;
    if (c == '\t' || c == '\n' || c == '\r') continue;
    if (c == ':') break;
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return std::nullopt;  // no scheme: relative
    scheme += static_cast<char>(std::tolower(c));
  }
  for (const char* refused : {"javascript", "data", "vbscript", "file"}) {
    if (scheme == refused && url.find(':') != std::string_view::npos) return scheme + ":";
  }
  return std::nullopt;
}

std::string get_ALT(const std::string& USERNAME) {
  std::string alt = line_of(LOG_PATH + USERNAME + ".alt", 1, SETTING_CAPACITY);
  if (alt == "ERROR") return "Click here for more information!";
  return alt;
}

std::string get_password(const std::string& USERNAME) {
  return line_of(LOG_PATH + USERNAME + ".pas", 1, PASSWORD_CAPACITY);
}

std::string get_EXT_URL(const std::string& USERNAME) {
  auto lines = read_lines(LOG_PATH + USERNAME + ".url");
  if (!lines) lines = read_lines(LOG_PATH + "blank.url");
  return banner_image_url(lines);
}

std::string banner_image_url(const std::optional<std::vector<std::string>>& url_lines) {
  if (!url_lines) return PLACEHOLDER_IMAGE_URL;
  std::string click = nth_line(url_lines, 1, SETTING_CAPACITY);
  std::string image = nth_line(url_lines, 2, SETTING_CAPACITY);
  if (!click.empty() && !image.empty() && click != image) return image;
  return PLACEHOLDER_IMAGE_URL;
}
