// stress_support.h: what the crash, full-disk and hostile-input tests share:
// running a program under an injected fault (fault_exec), the files a dead
// writer leaves behind, a digest of a whole installation, and canary files
// outside the data directory that no request may read, change or remove.
#pragma once

#include "cgi_runner.h"

#include <map>
#include <string>
#include <vector>

namespace stress {

// The helper programs of this folder.
std::string fault_exec_path();
std::string stress_writer_path();

// A fault for fault_exec; the defaults inject nothing.
struct Fault {
  long long fsize = -1;          // file-size limit in bytes
  long uid = -1, gid = -1;       // run as this user
  long long kill_after_us = -1;  // SIGKILL this long after the start
};

// Runs `program` (a path) through fault_exec with `fault`, like run_cgi.
// The result's status is 128 + 9 when the kill came before the end. A
// program run as another user is run from cgitest::reachable_copy.
cgitest::CgiResult run_with_fault(const std::string& program, const cgitest::CgiRequest& request,
                                  const std::string& workdir, const Fault& fault);

// Names in `dir` (not recursive) that only a writer in the middle of its
// work has: lock files, breaker files, temporary files, renamed-aside locks.
std::vector<std::string> writer_leftovers(const std::string& dir);

// Every regular file below `root`, by relative path, with its content.
std::map<std::string, std::string> tree_digest(const std::string& root);

// Canary files beside a data directory, named like the files the programs
// build from request values (canary.inf, canary.grp, ...), with old access
// and change times. untouched() is false once any was read, changed or
// removed. Whether this file system records reads at all is found out once
// (reads_detected()); without it only changes and removals are seen.
class Canaries {
 public:
  explicit Canaries(const std::string& dir);
  const std::string& dir() const { return dir_; }
  // Describes what happened to the canaries; empty when nothing did.
  std::string disturbed() const;
  bool reads_detected() const { return reads_detected_; }

 private:
  struct Seen {
    std::string content;
    long long atime_ns = 0, mtime_ns = 0;
  };
  std::string dir_;
  std::map<std::string, Seen> files_;
  bool reads_detected_ = false;
};

// The account editor's save form for `name`, form-encoded; `variant`
// changes every field, so that two variants differ in every file of the
// account. DEFPOOL follows the variant's parity.
std::string account_form(const std::string& name, int variant);

// The administrator's code of the installations of these tests, and the
// cookie of a login to `inst` with a code.
extern const char* const CODE;
std::string admin_cookie(const cgitest::Installation& inst, const std::string& code = CODE);

// Fills an installation with what a running site has: the code (CODE, no
// address check), pop-ups off, the accounts acme and blank with their four
// files, the group sports, the default group, the statistics period, a day
// log of today and a lifetime log of acme.
void populate(cgitest::Installation& inst);

// The names that lead from a data directory to the canaries of its parent.
extern const char* const CANARY_EXTENSIONS[];

}  // namespace stress
