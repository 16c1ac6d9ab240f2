// list_writers.h: writers of the lock protocol that no program uses, kept
// as the tests' models of other writers of a shared file: the append of
// one list entry, the sort of a whole list, and a lock held by hand, as
// another process holds it while it changes a file by other means.
#pragma once

#include "lists.h"
#include "locked_files.h"

#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/types.h>
#include <unistd.h>

namespace listwriters {

// Appends the first line of `item` to the list under its lock. 1 when it
// was written, else 0.
inline int add_to_file(const std::string& item, const std::string& filename) {
  return append_under_lock(filename, item.substr(0, item.find('\n')) + "\n").ok() ? 1 : 0;
}

// Sorts the list by the byte order of the whole line through the atomic
// rewrite. 1 when the list is there sorted, 0 when it could not be read or
// written.
inline int alpha_file(const std::string& filename) {
  const Status r = replace_file_atomically(filename, [](const std::optional<std::string>& current) -> std::optional<std::string> {
    if (!current) return std::nullopt;
    std::string sorted = list_sorted(*current);
    if (sorted == *current) return std::nullopt;
    return sorted;
  });
  if (r.code() == Status::Code::unchanged) return ::access(filename.c_str(), R_OK) == 0 ? 1 : 0;
  return r.changed() ? 1 : 0;
}

// Takes the kernel lock of an existing file, as every writer takes it; the
// descriptor that holds it (close it to release the lock), or -1.
inline int hold_lock(const std::string& filename) {
  const int fd = ::open(filename.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return -1;
  if (!lock_open_file(fd, filename).ok()) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A child process that holds the lock of `filename` until it is killed
// (SIGKILL, then waitpid): a writer that holds a lock for longer than any
// other waits. Its pid once the lock is held, or -1.
inline pid_t hold_lock_in_child(const std::string& filename) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t holder = ::fork();
  if (holder == 0) {
    if (hold_lock(filename) < 0 || ::write(ready[1], "L", 1) != 1) ::_exit(1);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  char byte = 0;
  const bool held = holder > 0 && ::read(ready[0], &byte, 1) == 1;
  ::close(ready[0]);
  return held ? holder : -1;
}

}  // namespace listwriters
