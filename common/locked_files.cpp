// locked_files.cpp: the kernel lock of a data file, the check that the file
// held is the file named, and the atomic rewrite (locked_files.h).
#include "locked_files.h"

#include "file_lines.h"
#include "runtime.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <utility>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

Status Status::busy(const std::string& file) {
  return Status(Code::busy, "the lock of " + file + " stayed busy for " + std::to_string(LOCK_WAIT_MS) + " ms");
}

Status Status::failed(const std::string& file, int error) {
  return Status(Code::failed, file + ": " + std::strerror(error));
}

namespace {

// An open data file whose lock this process holds; closing it releases the
// lock. The close does both: a writer never drops its lock before the
// close, because on a network file system the close is what waits for the
// writes a client may still hold back (GlusterFS's write-behind answers a
// write at once and sends it later, and nothing orders an unlock after
// it); the lock goes with the close, after them. The order costs some
// throughput on a shared volume and nothing on a local disk
// (docs/scaling.md has both figures). An error the close reports is still
// reported.
class HeldFile {
 public:
  HeldFile() = default;
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  HeldFile(HeldFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)), dev_(other.dev_) {}
  HeldFile& operator=(HeldFile&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
      dev_ = other.dev_;
    }
    return *this;
  }
  ~HeldFile() { reset(); }
  int fd() const { return fd_; }
  // The device of the file, once lock_named_file has looked at it.
  dev_t dev() const { return dev_; }
  void hold(int fd) {
    reset();
    fd_ = fd;
  }
  void set_dev(dev_t dev) { dev_ = dev; }
  // Closes the file: false when the close reports an error (a write that
  // the file system only now found it could not keep).
  bool close() { return ::close(std::exchange(fd_, -1)) == 0; }

 private:
  void reset() {
    if (fd_ >= 0) close();
  }
  int fd_ = -1;
  dev_t dev_ = 0;
};

enum class Take { held, missing, busy, failed };

// Waits for the exclusive lock of `fd` until `deadline` (monotonic ms),
// polling with growing pauses: a lock is never broken, only waited for.
// false with errno EWOULDBLOCK when it stayed busy, else with the error.
bool wait_for_lock(int fd, long long deadline, int mode = LOCK_EX) {
  long wait_us = 50;
  for (;;) {
    if (::flock(fd, mode | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return false;
    if (monotonic_ms() >= deadline) {
      errno = EWOULDBLOCK;
      return false;
    }
    // Jitter keeps the waiters of one busy lock from waking in step.
    pause_us(wait_us / 2 + static_cast<long>(random_below(static_cast<std::uint32_t>(wait_us))));
    wait_us = std::min(wait_us * 2, 2000L);
  }
}

// Whether the file open as `fd`, whose attributes are `held`, is still the
// one its name leads to. Only a rename over it or a removal takes a data
// file's name from it (docs/data-files.md), and either leaves it without a
// link: the link count alone tells, and on a network file system it is
// what the server says of the open file, where a look-up of the name could
// come from a cache. (A new file takes its name by a rename that refuses
// to replace, or by a link whose temporary name goes at once; see
// place_new_file.)
bool still_named(const struct stat& held) { return held.st_nlink > 0; }

// Opens `filename` with `flags` and takes its lock, until the file held is
// the file the name leads to; its attributes as it is held go to `held`
// when asked for. Without O_CREAT a missing file gives Take::missing. A
// file this process may read but not write is locked through a read-only
// descriptor (enough for a rewrite, which renames). What is no regular file
// is reported and fails. A name that leads to a file replaced meanwhile on
// a network file system (ESTALE, at the open or at the lock of a client
// that delays its opens) is looked up again until the deadline.
Take lock_named_file(const std::string& filename, int flags, HeldFile& out, long long deadline,
                     struct stat* held = nullptr) {
  for (;;) {
    int fd = open_data_file(filename, flags);
    if (fd < 0 && errno == EACCES && (flags & O_ACCMODE) == O_RDWR && !(flags & O_APPEND)) {
      fd = open_data_file(filename, (flags & ~O_ACCMODE) | O_RDONLY);
    }
    if (fd < 0) return errno == ENOENT && !(flags & O_CREAT) ? Take::missing : Take::failed;
    HeldFile file;
    file.hold(fd);
    if (!wait_for_lock(fd, deadline)) {
      if (errno == ESTALE && monotonic_ms() < deadline) continue;
      return errno == EWOULDBLOCK ? Take::busy : Take::failed;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      if (errno == ESTALE && monotonic_ms() < deadline) continue;
      return Take::failed;
    }
    // Nothing but a regular file is written or read under a lock: the
    // check costs nothing beyond the fstat every writer makes.
    if (!S_ISREG(st.st_mode)) {
      is_sane_data_file(fd, filename, -1);  // reports it
      return Take::failed;
    }
    if (still_named(st)) {
      if (held) *held = st;
      file.set_dev(st.st_dev);
      out = std::move(file);
      return Take::held;
    }
    // Replaced or removed while this writer waited: the name leads
    // elsewhere now.
    if (monotonic_ms() >= deadline) return Take::busy;
  }
}

// Leftovers of the lock files that older versions of the programs took: the
// lock "<file>.lck" and its breaker "<file>.lck.brk". Nothing honours them
// any more; a rewrite clears them away.
void remove_old_lock_files(const std::string& filename) {
  ::unlink((filename + ".lck").c_str());
  ::unlink((filename + ".lck.brk").c_str());
}

bool write_all(int fd, std::string_view data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Writes `content` to a new temporary file beside `filename` ("<number><c>.tmp",
// created exclusively, <c> the third character of the file's name), with
// the permissions `mode` when given, and with `flush` flushes it to the
// disk; with `size`, the file is first extended to that many bytes (zeros,
// taking no room). Returns its name, or nullopt when it could not be
// written whole (nothing is left then).
std::optional<std::string> write_temporary(const std::string& filename, const std::string& content,
                                           std::optional<mode_t> mode, bool flush, off_t size = 0) {
  auto slash = filename.rfind('/');
  std::string dir = slash == std::string::npos ? "" : filename.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? filename : filename.substr(slash + 1);
  std::string tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    tmp = dir + std::to_string(random_number() >> 1);
    if (base.size() >= 3) tmp += base[2];
    tmp += ".tmp";
    // A file with its own permissions has them from its creation on: a
    // private file is never readable by others, not even for a moment.
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode ? (*mode & 0777) : 0644);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return std::nullopt;
  bool ok = write_all(fd, content);
  if (ok && size > static_cast<off_t>(content.size())) ok = ::ftruncate(fd, size) == 0;
  if (ok && mode) ::fchmod(fd, *mode & 07777);
  ok = ok && (!flush || ::fsync(fd) == 0);
  ok = (::close(fd) == 0) && ok;
  if (!ok) {
    ::unlink(tmp.c_str());
    return std::nullopt;
  }
  return tmp;
}

enum class Placed { placed, exists, failed };

// Makes the temporary file `tmp` the new file `filename`, which did not
// exist: a rename that refuses to replace, or where the file system has
// none, a hard link (whose temporary name goes at once); either appears
// whole and fails when another writer created the file meanwhile. A file
// system without either gets a plain rename, and of two writers that
// create the same file at once the later one wins.
Placed place_new_file(const std::string& tmp, const std::string& filename) {
  if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, filename.c_str(), RENAME_NOREPLACE) == 0) return Placed::placed;
  if (errno == EEXIST) {
    ::unlink(tmp.c_str());
    return Placed::exists;
  }
  if (::link(tmp.c_str(), filename.c_str()) == 0) {
    ::unlink(tmp.c_str());
    return Placed::placed;
  }
  const int error = errno;
  if ((error == EPERM || error == EOPNOTSUPP || error == ENOSYS) && ::rename(tmp.c_str(), filename.c_str()) == 0) {
    return Placed::placed;
  }
  ::unlink(tmp.c_str());
  return error == EEXIST ? Placed::exists : Placed::failed;
}

}  // namespace

namespace {

// Appends `bytes` to the locked file in one O_APPEND write, which lands at
// the end whole, and closes it. A write cut short (a full disk, a file size
// limit) is taken back, so that the file never ends in part of an entry:
// every appender holds the lock, so the size seen here is where this entry
// begins.
Status append_held(HeldFile& file, const std::string& filename, std::string_view bytes) {
  struct stat before {};
  const bool sized = ::fstat(file.fd(), &before) == 0;
  bool ok = write_all(file.fd(), bytes);
  int error = errno;
  if (!ok && sized) {
    // A file that held nothing goes again, as if the append never began (a
    // writer waiting for the lock finds the name gone and creates it anew).
    if (before.st_size == 0) {
      ::unlink(filename.c_str());
    } else if (::ftruncate(file.fd(), before.st_size) != 0) {
      // The part stays; the caller is told the append failed all the same.
    }
  }
  if (!file.close() && ok) {
    ok = false;
    error = errno;
  }
  return ok ? Status::done() : Status::failed(filename, error);
}

// What the locked file holds, when it is a regular file of a sane size
// (is_sane_data_file); nullopt with errno otherwise. Where the client's
// caches could answer from before another front end's last write
// (reads_bypass_client_caches), the file is read through a second
// descriptor with O_DIRECT, from the server; the writes stay on the locked
// descriptor, whose close waits for them (HeldFile).
std::optional<std::string> read_held(const HeldFile& file, const std::string& filename) {
  if (!reads_bypass_client_caches(file.dev())) return read_data_file(file.fd(), filename);
  const int direct = open_data_file(filename, O_RDONLY | O_DIRECT);
  if (direct < 0) return std::nullopt;
  // The client's caches may still hold the file as it was before another
  // front end's last append or compaction, when a reader here asked for it
  // since: its size (the kernel's attributes for `attribute-timeout`,
  // GlusterFS's `stat-prefetch`), where every read stops, and its content
  // (GlusterFS's `quick-read`, which serves small files from memory even
  // through O_DIRECT). Reserving the file's first byte changes nothing in
  // it, and a client drops what it cached of a file it changed this way;
  // the size is then asked of the server. A file system that cannot
  // reserve is read as it stands.
  [[maybe_unused]] const int reserved = ::fallocate(file.fd(), FALLOC_FL_KEEP_SIZE, 0, 1);
  struct stat held {};
  struct statx opened {};
  std::optional<std::string> content;
  if (::fstat(file.fd(), &held) == 0 &&
      ::statx(direct, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_INO | STATX_SIZE, &opened) == 0 &&
      held.st_ino == opened.stx_ino && held.st_dev == makedev(opened.stx_dev_major, opened.stx_dev_minor)) {
    content = read_open_file_direct(direct);
  } else {
    content = read_data_file(file.fd(), filename);  // the name leads elsewhere already: the locked file is what counts
  }
  const int error = errno;
  ::close(direct);
  errno = error;
  return content;
}

bool pwrite_all(int fd, std::string_view data, off_t offset) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::pwrite(fd, data.data() + done, data.size() - done, offset + static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The failure of a lock_named_file that did not hold the file.
Status not_held(Take taken, const std::string& filename, int error) {
  return taken == Take::busy ? Status::busy(filename) : Status::failed(filename, error);
}

}  // namespace

Status append_under_lock(const std::string& filename, std::string_view bytes, bool* was_empty) {
  HeldFile file;
  struct stat held {};
  // Write-only: a display's append reads nothing.
  const Take taken =
      lock_named_file(filename, O_WRONLY | O_APPEND | O_CREAT, file, monotonic_ms() + LOCK_WAIT_MS, &held);
  if (taken != Take::held) return not_held(taken, filename, errno);
  if (was_empty) *was_empty = held.st_size == 0;
  return append_held(file, filename, bytes);
}

Status append_computed_under_lock(const std::string& filename, const FileAppend& compute) {
  HeldFile file;
  const Take taken = lock_named_file(filename, O_RDWR | O_APPEND | O_CREAT, file, monotonic_ms() + LOCK_WAIT_MS);
  if (taken != Take::held) return not_held(taken, filename, errno);
  const std::optional<std::string> current = read_held(file, filename);
  if (!current) return Status::failed(filename, errno);
  const std::optional<std::string> bytes = compute(current);
  if (!bytes) return Status::unchanged();
  return append_held(file, filename, *bytes);
}

Status rewrite_in_place(const std::string& filename, const FileRewrite& compute) {
  HeldFile file;
  const Take taken = lock_named_file(filename, O_RDWR, file, monotonic_ms() + LOCK_WAIT_MS);
  if (taken == Take::missing) return Status::unchanged();
  if (taken != Take::held) return not_held(taken, filename, errno);
  const std::optional<std::string> current = read_held(file, filename);
  if (!current) return Status::failed(filename, errno);
  const std::optional<std::string> next = compute(current);
  if (!next) return Status::unchanged();
  if (next->size() > current->size()) return Status::failed(filename, EINVAL);
  // One write over the old length: the file holds the old text or the new
  // one with blank bytes after it, which count nothing, whenever the
  // writer stops; cutting the blanks off is only tidying.
  const std::string padded = *next + std::string(current->size() - next->size(), '\n');
  if (!pwrite_all(file.fd(), padded, 0)) return Status::failed(filename, errno);
  [[maybe_unused]] const int cut = ::ftruncate(file.fd(), static_cast<off_t>(next->size()));
  if (!file.close()) return Status::failed(filename, errno);
  return Status::done();
}

Status remove_file_locked(const std::string& filename) {
  HeldFile file;
  switch (lock_named_file(filename, O_RDWR, file, monotonic_ms() + LOCK_WAIT_MS)) {
    case Take::missing: return Status::unchanged();
    case Take::busy: return Status::busy(filename);
    case Take::failed: break;  // not openable here: removing may still be allowed
    case Take::held: break;
  }
  if (::unlink(filename.c_str()) == 0) return Status::done();
  return errno == ENOENT ? Status::unchanged() : Status::failed(filename, errno);
}

namespace {

// replace_file_atomically; a `forced_mode` gives the new file those
// permissions instead of the old file's, and `flush` false leaves the new
// content to the kernel's own writing back.
Status replace_file(const std::string& filename, const FileRewrite& compute, std::optional<mode_t> forced_mode,
                    bool flush) {
  const long long deadline = monotonic_ms() + LOCK_WAIT_MS;
  for (;;) {
    if (monotonic_ms() >= deadline) return Status::busy(filename);
    HeldFile file;
    const Take taken = lock_named_file(filename, O_RDWR, file, deadline);
    if (taken == Take::busy || taken == Take::failed) return not_held(taken, filename, errno);
    std::optional<std::string> current;
    std::optional<mode_t> mode;
    if (taken == Take::held) {
      struct stat st {};
      current = read_held(file, filename);
      // There but unreadable: computing from "missing" would wipe it.
      if (!current || ::fstat(file.fd(), &st) != 0) return Status::failed(filename, errno);
      mode = st.st_mode;
    }
    if (forced_mode) mode = forced_mode;
    std::optional<std::string> next = compute(current);
    if (!next) return Status::unchanged();
    auto tmp = write_temporary(filename, *next, mode, flush);
    if (!tmp) return Status::failed(filename, errno);
    // Derived files are rewritten often (a summary by a reader now and
    // then) and a leftover lock file beside one is never read.
    if (flush) remove_old_lock_files(filename);
    if (taken == Take::held) {
      // The lock is held until the new file has taken the name: a writer
      // waiting for it then finds the name leading to the new file.
      if (::rename(tmp->c_str(), filename.c_str()) == 0) return Status::done();
      const int error = errno;
      ::unlink(tmp->c_str());
      return Status::failed(filename, error);
    }
    switch (place_new_file(*tmp, filename)) {
      case Placed::placed: return Status::done();
      case Placed::failed: return Status::failed(filename, errno);
      case Placed::exists: break;  // created meanwhile: start over under its lock
    }
  }
}

}  // namespace

Status replace_file_atomically(const std::string& filename, const FileRewrite& compute) {
  return replace_file(filename, compute, std::nullopt, true);
}

Status replace_private_file(const std::string& filename, const FileRewrite& compute) {
  return replace_file(filename, compute, 0600, true);
}

Status replace_derived_file(const std::string& filename, const FileRewrite& compute) {
  return replace_file(filename, compute, std::nullopt, false);
}

Status create_file_of_size(const std::string& filename, off_t size) {
  auto tmp = write_temporary(filename, "", std::nullopt, true, size);
  if (!tmp) return Status::failed(filename, errno);
  switch (place_new_file(*tmp, filename)) {
    case Placed::placed: return Status::done();
    case Placed::exists: return Status::unchanged();
    case Placed::failed: break;
  }
  return Status::failed(filename, errno);
}

Status write_file_atomically(const std::string& filename, const std::string& content) {
  return replace_file_atomically(filename, [&](const std::optional<std::string>&) { return content; });
}

Status lock_open_file(int fd, const std::string& filename, bool shared) {
  if (wait_for_lock(fd, monotonic_ms() + LOCK_WAIT_MS, shared ? LOCK_SH : LOCK_EX)) return Status::done();
  // The caller may still want errno: the reason is written without
  // changing it.
  const int error = errno;
  Status status = error == EWOULDBLOCK ? Status::busy(filename) : Status::failed(filename, error);
  errno = error;
  return status;
}
