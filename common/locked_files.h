// locked_files.h: the locks of the data files and the one routine that
// rewrites a shared file.
//
// A lock is the kernel's exclusive flock() on the data file itself, taken
// through a descriptor of the file: the kernel releases it when the
// descriptor is closed or the writer dies, so a lock never outlives its
// holder and is never judged by its age or broken. Rewrites rename a new
// file over the old one, so the file a writer locked may have been replaced
// while it waited; a writer therefore checks, once it holds the lock, that
// the name still leads to the file it holds, and otherwise opens and locks
// again. So an append never lands in a file that was renamed away, an
// append by another writer is never lost to a rewrite, and a reader that
// takes no lock (the ad server) sees the old file or the new one, never a
// short one. The protocol, and what it asks of a shared file system:
// docs/data-files.md and docs/scaling.md.
//
// Every operation here returns a Status (status.h): a lock that stayed busy
// for LOCK_WAIT_MS is reported as such, never as success.
#pragma once

#include "status.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

// The longest a writer waits for a busy lock.
constexpr int LOCK_WAIT_MS = 5000;

// Appends `bytes` to the file (created when missing) in one write under the
// file's lock, to the file the name shows once the lock is held. done, or
// the failure (nothing written). With `was_empty`, tells whether the file
// was empty (new) before the write.
Status append_under_lock(const std::string& filename, std::string_view bytes, bool* was_empty = nullptr);
// Under the file's lock (created when missing), appends in one write what
// `compute` makes of the file's current content; nullopt appends nothing
// and gives unchanged. The test and the append happen under one lock, so
// two writers never both append the same entry.
using FileAppend = std::function<std::optional<std::string>(const std::optional<std::string>& current)>;
// A file that cannot be read (or is no regular file of a sane size) is a
// failure, never taken as empty.
Status append_computed_under_lock(const std::string& filename, const FileAppend& compute);
// Removes the file under its lock, so that an append or a rewrite in flight
// cannot put it back: a writer that waited for the lock finds the name gone
// and starts anew (an append creates the file afresh). done when it was
// removed, unchanged when it never was there, else the failure (the file
// stays).
Status remove_file_locked(const std::string& filename);

// The one way to rewrite a shared data file. Under the file's lock: reads the
// current content, asks `compute` for the new content (nullopt: leave the
// file as it is), writes it to a temporary file created exclusively in the
// same directory, flushes it and renames it over the file. Readers see the
// old or the new file, never a part. A file that does not exist has no lock
// to take: compute gets nullopt, and the new file is linked into place only
// if no other writer created it meanwhile; if one did, the rewrite starts
// over under that file's lock, so compute may be called more than once and
// must depend on `current` only. Returns done when the file was replaced
// (or created), unchanged when compute left it as it was, else the failure
// (the old file then stays): its lock stayed busy, or it could not be read
// or written.
using FileRewrite = std::function<std::optional<std::string>(const std::optional<std::string>& current)>;
Status replace_file_atomically(const std::string& filename, const FileRewrite& compute);
// replace_file_atomically for a file that only its owner may read (a key):
// the new file has the permissions 0600, and so has its temporary file from
// the moment it is created, whatever the old file's were.
Status replace_private_file(const std::string& filename, const FileRewrite& compute);
// Rewrites a file in place under its lock, never renaming it, for a file
// whose new content is never longer than the old (a log's compaction): one
// write of the new content padded with line feeds to the old length, then
// the file is cut to the new length. A reader sees the old or the new
// content, and a writer stopped between the two steps leaves line feeds,
// which a log counts as nothing. Because the file keeps its name and
// inode, a writer on another front end whose look-up of the name comes
// from a cache still writes to the file everybody reads. done when
// rewritten, unchanged when compute left it (or there is no file), else the
// failure (the file stays as it was).
Status rewrite_in_place(const std::string& filename, const FileRewrite& compute);
// Makes the file `filename` of `size` zero bytes (taking no room on disk)
// when it does not exist: made under a temporary name and linked to its
// name, so that whoever can open the file finds it at its whole size.
// done when made, unchanged when it existed, else the failure.
Status create_file_of_size(const std::string& filename, off_t size);
// replace_file_atomically for a file derived from others and rebuilt from
// them when it is missing or damaged (a summary of closed days): the new
// content is not flushed to the disk before the rename, which saves the
// wait for the disk. After a crash such a file may be empty or cut short,
// which its readers take as damaged and rebuild; a file that others rely
// on must not be written this way.
Status replace_derived_file(const std::string& filename, const FileRewrite& compute);
// Replaces the file with `content` through replace_file_atomically: done,
// or the failure.
Status write_file_atomically(const std::string& filename, const std::string& content);

// Waits for the lock of the open data file `fd`, as every writer of a data
// file waits for its lock (LOCK_WAIT_MS at most); `filename` names it in the
// failure. done when it is held (until `fd` is closed). For a file that is
// never renamed over, so that the file open is the file named (the record
// of used addresses).
// With `shared`, the lock is shared with other readers and waits only for
// a writer: a reader of a log that is changed in place (a compaction) takes
// it to read the old or the new content, never a mixture.
Status lock_open_file(int fd, const std::string& filename, bool shared = false);
