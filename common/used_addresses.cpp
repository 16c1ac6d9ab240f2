// used_addresses.cpp: the record of the signed addresses that have counted,
// so that each counts once (see signing.h; format in docs/data-files.md).
//
// The record is one file per kind and stretch of issue times in the
// directory used/ of the data directory: displays_<start>.used for the displays issued in one
// minute, clicks_<start>.used for the clicks issued in one hour. A file is a
// hash table of 16-byte slots (the signature of the address; all zeros is an
// empty slot) in pages of 4096 bytes; the signature picks a page and a slot
// to begin at, and the page is searched from there. The first generation
// has 16 pages; a page found full sends the search on to the same place in
// the next generation, which is twice as large, so a busy minute makes the
// file longer instead of refusing anyone. The file is sparse: pages never
// written take no room.
//
// Marking an address is, under the file's kernel lock: one read of a page
// and, for a first use, one write of 16 bytes; nothing is renamed and no
// directory changes (but when a file is created). The answer is exact: an
// address is "again" only when its own 128-bit signature is in the file.
// There is no cleanup job: the request that creates a new file removes the
// files whose issue times have all expired.
//
// A file is only ever removed once every address in it has expired by more
// than EXPIRY_MARGIN_SECONDS, far longer than a writer may wait for its
// lock, so a writer that holds a file removed meanwhile writes only what no
// longer counts anyway: the file need not be checked against its name.
#include "signing.h"

#include "data_files.h"
#include "locked_files.h"
#include "settings.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t SLOT_BYTES = 16;
constexpr std::size_t PAGE_BYTES = 4096;
constexpr std::size_t SLOTS_PER_PAGE = PAGE_BYTES / SLOT_BYTES;
constexpr std::uint64_t FIRST_GENERATION_PAGES = 16;
// Generation g has 16 << g pages; 24 generations hold far more addresses
// than a minute of process starts can bring.
constexpr int GENERATIONS = 24;
constexpr long long EXPIRY_MARGIN_SECONDS = 2 * CLOCK_LEEWAY_SECONDS;

struct Kind {
  const char* name;  // of its files (data_files.h)
  long long stretch;  // seconds of issue times per file
  long long window;
};
constexpr Kind DISPLAYS{"displays", 60, DISPLAY_WINDOW_SECONDS};
constexpr Kind CLICKS{"clicks", 3600, CLICK_WINDOW_SECONDS};

const Kind& kind_of(AddressUse use) { return use == AddressUse::display ? DISPLAYS : CLICKS; }

std::string used_directory() { return used_addresses_directory(settings().LOG_PATH); }

std::uint64_t little_endian(const unsigned char* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// Opens the file of a stretch for reading and writing, made when missing
// (with the directory); `created` tells whether this call made it. -1 with
// errno when it cannot be opened. A new file is made empty under a
// temporary name and linked to its name (replace_file_atomically), never
// created through the descriptor that then reads and writes it: on a FUSE
// client of a shared volume, the descriptor of a file the client created
// itself can be served pages from the client's cache after another front
// end has written the file in place, and an address would count twice.
int open_record(const std::string& file, bool& created) {
  created = false;
  int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd >= 0 || errno != ENOENT) return fd;
  const auto make_empty = [](const std::optional<std::string>& current) -> std::optional<std::string> {
    if (current) return std::nullopt;  // made meanwhile by another request
    return std::string();
  };
  for (int attempt = 0; attempt < 2; ++attempt) {
    const Status made = replace_file_atomically(file, make_empty);
    if (made.ok()) {
      created = made.changed();
      break;
    }
    if (attempt > 0) return -1;
    // The first record of the installation: the directory is made first.
    if (::mkdir(used_directory().c_str(), 0755) != 0 && errno != EEXIST) return -1;
  }
  return ::open(file.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
}

// Looks for `signature` in the file and writes it into the first empty
// slot on its way when it is not there. REQUIRES: the file's lock is held.
FirstUse mark(int fd, const unsigned char* signature) {
  const std::uint64_t page_pick = little_endian(signature);
  const std::size_t first_slot = signature[8] % SLOTS_PER_PAGE;
  unsigned char page[PAGE_BYTES];
  std::uint64_t generation_start = 0;  // in pages
  for (int g = 0; g < GENERATIONS; ++g) {
    const std::uint64_t pages = FIRST_GENERATION_PAGES << g;
    const auto offset = static_cast<off_t>((generation_start + page_pick % pages) * PAGE_BYTES);
    generation_start += pages;
    ssize_t got;
    do got = ::pread(fd, page, PAGE_BYTES, offset);
    while (got < 0 && errno == EINTR);
    if (got < 0) return FirstUse::unrecorded;
    // Beyond the end of the file the page is empty.
    std::memset(page + got, 0, PAGE_BYTES - static_cast<std::size_t>(got));
    for (std::size_t i = 0; i < SLOTS_PER_PAGE; ++i) {
      const std::size_t slot = (first_slot + i) % SLOTS_PER_PAGE;
      const unsigned char* at = page + slot * SLOT_BYTES;
      if (std::memcmp(at, signature, SLOT_BYTES) == 0) return FirstUse::again;
      static const unsigned char EMPTY[SLOT_BYTES] = {};
      if (std::memcmp(at, EMPTY, SLOT_BYTES) != 0) continue;
      const off_t slot_offset = offset + static_cast<off_t>(slot * SLOT_BYTES);
      ssize_t put;
      do put = ::pwrite(fd, signature, SLOT_BYTES, slot_offset);
      while (put < 0 && errno == EINTR);
      if (put == static_cast<ssize_t>(SLOT_BYTES)) return FirstUse::first;
      if (put >= 0) errno = ENOSPC;
      return FirstUse::unrecorded;
    }
  }
  errno = EFBIG;
  return FirstUse::unrecorded;
}

// Removes every record file whose addresses all expired more than
// EXPIRY_MARGIN_SECONDS before `now`. A file that cannot be removed stays
// until a later request removes it.
void remove_expired(long long now) {
  DIR* dir = ::opendir(used_directory().c_str());
  if (!dir) return;
  while (const dirent* entry = ::readdir(dir)) {
    for (const Kind* kind : {&DISPLAYS, &CLICKS}) {
      long long start = 0;
      if (parse_used_addresses_name(entry->d_name, kind->name, start) &&
          start + kind->stretch + kind->window + EXPIRY_MARGIN_SECONDS < now) {
        ::unlinkat(::dirfd(dir), entry->d_name, 0);
      }
    }
  }
  ::closedir(dir);
}

}  // namespace

FirstUse record_address_use(AddressUse use, long long issued, std::string_view signature, long long now) {
  if (signature.size() != SLOT_BYTES) {
    errno = EINVAL;
    return FirstUse::unrecorded;
  }
  unsigned char identity[SLOT_BYTES];
  std::memcpy(identity, signature.data(), SLOT_BYTES);
  // An all-zero signature would read as an empty slot.
  if (std::all_of(identity, identity + SLOT_BYTES, [](unsigned char c) { return c == 0; })) identity[0] = 1;

  const Kind& kind = kind_of(use);
  const long long start = issued - issued % kind.stretch;
  const std::string file = used_addresses_file(settings().LOG_PATH, kind.name, start);
  bool created = false;
  const int fd = open_record(file, created);
  if (fd < 0) return FirstUse::unrecorded;
  FirstUse result = FirstUse::unrecorded;
  if (lock_open_file(fd, file).ok()) result = mark(fd, identity);
  const int error = errno;
  ::close(fd);
  if (created) remove_expired(now);
  errno = error;
  return result;
}
