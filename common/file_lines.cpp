// file_lines.cpp: opening and reading a data file (file_lines.h).
#include "file_lines.h"

#include "runtime.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>
#include <utility>

namespace {

const char* kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "no regular file";
}

// The bad files reported in this request: each once.
std::set<std::string>& reported_bad_files() {
  static std::set<std::string> reported;
  return reported;
}

void report_bad_file(const std::string& path, const std::string& what) {
  if (!reported_bad_files().insert(path).second) return;
  std::fprintf(stderr, "%s: %s, read as missing\n", path.c_str(), what.c_str());
}

// The file system type of the mount whose device is `dev`, from the mount
// table of this process ("" when it is not listed).
std::string file_system_type(dev_t dev) {
  const int fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  std::string table;
  char buf[16384];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) table.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  // "36 35 0:47 / /mnt rw,relatime shared:1 - fuse.glusterfs server:/vol rw,..."
  const std::string device = std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
  std::size_t at = 0;
  while (at < table.size()) {
    std::size_t end = table.find('\n', at);
    if (end == std::string::npos) end = table.size();
    const std::string_view line(table.data() + at, end - at);
    at = end + 1;
    const std::size_t first = line.find(' '), second = line.find(' ', first + 1), third = line.find(' ', second + 1);
    if (third == std::string_view::npos || line.substr(second + 1, third - second - 1) != device) continue;
    const std::size_t dash = line.find(" - ");
    if (dash == std::string_view::npos) continue;
    const std::string_view rest = line.substr(dash + 3);
    return std::string(rest.substr(0, rest.find(' ')));
  }
  return "";
}

}  // namespace

void forget_bad_file_reports() { reported_bad_files().clear(); }

int open_data_file(const std::string& path, int flags, int dir_fd) {
  long pause = 1000;  // microseconds
  long long deadline = -1;
  for (;;) {
    const int fd = ::openat(dir_fd, path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0644);
    // O_NONBLOCK changes nothing for a regular file, the only kind that is
    // read or written; it stays on the descriptor.
    if (fd >= 0) return fd;
    if (errno != ESTALE) return -1;
    const long long now = monotonic_ms();
    if (deadline < 0) deadline = now + STALE_NAME_WAIT_MS;
    if (now >= deadline) {
      errno = ESTALE;
      return -1;
    }
    pause_us(pause);
    pause = std::min(pause * 2, 100000L);
  }
}

std::optional<std::string> read_data_file(int fd, const std::string& path) {
  std::optional<std::string> content = read_open_file(fd);
  const int error = errno;
  if (!content) {
    if (error == EFBIG) report_bad_file(path, "it holds more than any data file (" + std::to_string(MAX_DATA_FILE_BYTES) + " bytes)");
    if (error == EISDIR) report_bad_file(path, "it is a directory, not a regular file");
    errno = error;
    return std::nullopt;
  }
  // Only what reads as empty may be a FIFO or a device: one fstat then.
  if (content->empty() && !is_sane_data_file(fd, path)) return std::nullopt;
  return content;
}

bool is_sane_data_file(int fd, const std::string& path, long long max_bytes) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) {
    report_bad_file(path, std::string("it is ") + kind_of(st.st_mode) + ", not a regular file");
    errno = EINVAL;
    return false;
  }
  if (max_bytes >= 0 && st.st_size > max_bytes) {
    report_bad_file(path, "it holds " + std::to_string(st.st_size) + " bytes, more than any data file of " +
                              std::to_string(max_bytes));
    errno = EFBIG;
    return false;
  }
  return true;
}

bool reads_bypass_client_caches(dev_t dev) {
  // A local disk has a device of its own (a major number); a FUSE or a
  // network file system an anonymous one (major 0), as has tmpfs.
  if (major(dev) != 0) return false;
  static std::map<dev_t, bool> known;
  const auto it = known.find(dev);
  if (it != known.end()) return it->second;
  const bool bypass = file_system_type(dev).starts_with("fuse");
  known.emplace(dev, bypass);
  return bypass;
}

bool reads_bypass_client_caches(const std::string& dir) {
  static std::map<std::string, dev_t> devices;
  auto it = devices.find(dir);
  if (it == devices.end()) {
    struct stat st {};
    if (::stat(dir.empty() ? "." : dir.c_str(), &st) != 0) return false;
    it = devices.emplace(dir, st.st_dev).first;
  }
  return reads_bypass_client_caches(it->second);
}

std::optional<std::string> read_open_file(int fd) {
  std::string content;
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    content.append(buf, static_cast<std::size_t>(n));
    // More than any data file holds: a device such as /dev/zero, or a file
    // of gigabytes, is not read to its end.
    if (content.size() > static_cast<std::size_t>(MAX_DATA_FILE_BYTES)) {
      errno = EFBIG;
      return std::nullopt;
    }
    // A regular file answers a read short only at its end, so a small file
    // costs one read, not a second one that finds nothing (a round trip on
    // a network file system).
    if (static_cast<std::size_t>(n) < sizeof buf) return content;
  }
}

std::optional<std::string> read_open_file_direct(int fd) {
  constexpr std::size_t ALIGNMENT = 4096, PIECE = 64 * 1024;
  struct Aligned {
    void* p = nullptr;
    ~Aligned() { std::free(p); }
  } buffer;
  if (::posix_memalign(&buffer.p, ALIGNMENT, PIECE) != 0) return std::nullopt;
  std::string content;
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, buffer.p, PIECE, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    content.append(static_cast<const char*>(buffer.p), static_cast<std::size_t>(n));
    if (content.size() > static_cast<std::size_t>(MAX_DATA_FILE_BYTES)) {
      errno = EFBIG;
      return std::nullopt;
    }
    if (static_cast<std::size_t>(n) < PIECE) return content;
    at += n;
  }
}

std::optional<std::string> read_whole_file(const std::string& filename) {
  const long long deadline = monotonic_ms() + STALE_NAME_WAIT_MS;
  for (;;) {
    const int fd = open_data_file(filename, O_RDONLY);
    if (fd < 0) return std::nullopt;
    auto content = read_data_file(fd, filename);
    const int error = errno;
    ::close(fd);
    // A client that delays its opens until the first read meets a file
    // replaced meanwhile only there: the name is looked up again.
    if (content || error != ESTALE || monotonic_ms() >= deadline) return content;
    pause_us(10000);
  }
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
  file.fd = open_data_file(filename, O_RDONLY);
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
