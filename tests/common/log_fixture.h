// log_fixture.h: helpers for the tests of lists, locks, logs and limits: a
// fixed "today", whole-file reads, and forked worker processes.
#pragma once

#include "account_limits.h"
#include "data_files.h"
#include "dates.h"
#include "day_walk.h"
#include "lists.h"
#include "locked_files.h"
#include "logs.h"
#include "records.h"
#include "request.h"
#include "runtime.h"
#include "settings.h"
#include "status.h"
#include "summary.h"
#include "verification.h"
#include "test_env.h"

#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace logfix {

using Today = testenv::Today;

// Sets a file's (or directory's) times `seconds` into the past; 0 is now.
inline bool age_path(const std::string& path, int seconds) {
  struct timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= seconds;
  times[1] = times[0];
  return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

inline std::string slurp(const std::string& path) { return read_whole_file(path).value_or("<missing>"); }

// Runs `work(i)` for i in [0, n) in n forked processes at once and waits for
// all of them; returns how many failed (a non-zero result, a signal). The
// children leave with _exit so that nothing of the test runner runs twice.
inline int run_in_children(int n, const std::function<int(int)>& work) {
  std::vector<pid_t> pids;
  for (int i = 0; i < n; ++i) {
    pid_t pid = fork();
    if (pid == 0) _exit(work(i));
    if (pid > 0) pids.push_back(pid);
  }
  int failed = n - static_cast<int>(pids.size());
  for (pid_t pid : pids) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
  }
  return failed;
}

}  // namespace logfix
