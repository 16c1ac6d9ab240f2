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

}  // namespace listwriters
