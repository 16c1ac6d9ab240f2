// changes.h: one change of the data directory, kept whole.
//
// An action of the account updater may touch several files (an account save
// writes four records, the default group and the account list). Each file
// is replaced whole through replace_file_atomically; FileChanges remembers
// what every file held before, so that when a later file cannot be written
// the earlier ones are put back and the change has happened entirely or not
// at all. The action answers only after that outcome is known.
#pragma once

#include "locked_files.h"

#include <optional>
#include <string>
#include <vector>

class FileChanges {
 public:
  // Replaces `file` with what `compute` makes of its current content
  // (nullopt: leave it). True when the file now holds the new content or
  // was left as it was; false when it could not be written (it is then
  // unchanged).
  bool rewrite(const std::string& file, const FileRewrite& compute);
  // rewrite() with a fixed new content.
  bool write(const std::string& file, const std::string& content);
  // Deletes `file`; true when it is gone, also when it was never there.
  bool remove(const std::string& file);
  // Puts back every file changed so far, the last first. A file that
  // another writer has changed since is left as that writer left it.
  // Returns true when every file holds its old content again.
  bool undo();

 private:
  struct Done {
    std::string file;
    std::optional<std::string> before;  // nullopt: the file did not exist
    std::optional<std::string> after;   // nullopt: the change deleted it
  };
  std::vector<Done> done_;
};

// Rewrites of list files (one name per line) for FileChanges::rewrite,
// made of the list edits of lists.h that the list writers of lists.cpp use
// too. `entry` is one line without its line feed.
//
// The list with `entry` appended (a weight or a listing more).
FileRewrite list_append(const std::string& entry);
// The list with `entry` appended unless it is there; `sort` then puts the
// whole list in byte order.
FileRewrite list_add_once(const std::string& entry, bool sort);
// The list without any line equal to `entry` and without blank lines;
// unchanged when `entry` is not listed.
FileRewrite list_remove(const std::string& entry);
// A file that is created empty when missing; an existing one stays.
FileRewrite create_when_missing();

// Takes back what `changes` did and prints a short page saying that
// `what` did not happen ("The account \"acme\" was not saved"), in both
// window modes. Returns ANSWERED.
int report_unchanged(FileChanges& changes, const std::string& what);
