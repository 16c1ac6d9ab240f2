// logs_bench: the work of one benchmark run, timed from outside by
// bench/logs.sh (hyperfine, strace -c).
//
//   logs_bench fixture DIR ACCOUNTS DAYS [SPREAD]
//       day logs for ACCOUNTS accounts (acct0000...): one log every SPREAD
//       days (1), DAYS logs each, going back from 12/31/25
//   logs_bench record DIR N [P]  N displays recorded with record_display, by
//       each of P processes at once (1) into the same day log; fails when
//       the log then holds other than P x N displays
//   logs_bench append DIR N      N bare open-append-close of one byte
//       (both create DIR when it is missing)
//   logs_bench walk DIR ACCOUNTS NEWEST OLDEST fast|literal
//       totals every account's logs from NEWEST back to OLDEST with the day
//       walk over the logs (listing or probing; the readers' walk, which
//       takes closed days from the summaries, is measured by bench/totals.sh),
//       or with the literal walk that tests every calendar day; prints
//       "TOTALS displays clicks"
#include "account_limits.h"
#include "data_files.h"
#include "dates.h"
#include "lists.h"
#include "locked_files.h"
#include "logs.h"
#include "records.h"
#include "request.h"
#include "runtime.h"
#include "settings.h"
#include "summary.h"
#include "verification.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

std::string account_name(int i) {
  std::string n = std::to_string(i);
  return "acct" + std::string(n.size() < 4 ? 4 - n.size() : 0, '0') + n;
}

int make_fixture(int accounts, int days, int spread) {
  std::tm tm{};
  tm.tm_year = 2025 - 1900;
  tm.tm_mon = 11;
  tm.tm_mday = 31;
  tm.tm_hour = 12;
  for (int d = 0; d < days; ++d) {
    std::tm day = tm;
    day.tm_mday -= d * spread;
    timegm(&day);  // normalises the date
    std::string prefix = date_filename(convert_to_string(day.tm_mon + 1, day.tm_mday, day.tm_year + 1900));
    for (int a = 0; a < accounts; ++a) {
      std::string letters = compact_log_text(LogCounts{100 + (a * 7 + d) % 900, (a + d) % 40});
      std::string file = data_directory() + prefix + account_name(a) + ".dly";
      int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0 || ::write(fd, letters.data(), letters.size()) != static_cast<ssize_t>(letters.size())) return 1;
      ::close(fd);
    }
  }
  return 0;
}

int record(long n, int processes) {
  ::mkdir(data_directory().c_str(), 0755);
  std::vector<pid_t> children;
  for (int p = 1; p < processes; ++p) {
    pid_t pid = fork();
    if (pid == 0) {
      for (long i = 0; i < n; ++i) record_display("acme");
      _exit(0);
    }
    if (pid < 0) return 1;
    children.push_back(pid);
  }
  for (long i = 0; i < n; ++i) record_display("acme");
  for (pid_t pid : children) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
  }
  LogCounts counts = count_log_text(read_whole_file(day_log_file(data_directory(), get_date(), "acme")).value_or(""));
  if (counts.displays != n * processes) {
    std::fprintf(stderr, "the log holds %lld displays, not %ld\n", counts.displays, n * processes);
    return 1;
  }
  return 0;
}

int bare_append(long n) {
  ::mkdir(data_directory().c_str(), 0755);
  const std::string file = data_directory() + "bare.dly";
  for (long i = 0; i < n; ++i) {
    int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return 1;
    if (::write(fd, "B", 1) != 1) return 1;
    ::close(fd);
  }
  return 0;
}

// The walk as first written for this system: every calendar day from the
// newest back to the oldest (met by value) or to 1997 is tested for a log,
// and every day with a log counted once.
LogCounts literal_walk(const std::string& account, const std::string& newest, const std::string& oldest) {
  LogCounts total;
  auto met = [&](const std::string& d) { return d == oldest || compare_dates(d, oldest) == 0; };
  auto log_of = [&](const std::string& d) { return day_log_file(data_directory(), d, account); };
  auto tabulate = [&](const std::string& d) {
    LogCounts c;
    if (!count_log_file(log_of(d), c)) return;
    total.displays += c.displays;
    total.clicks += c.clicks;
  };
  std::string D = newest;
  while (calculate_year(D) >= 1997) {
    tabulate(D);
    if (met(D)) break;
    D = decrement_date(D);
    if (met(D)) {
      tabulate(D);
      break;
    }
    while (calculate_year(D) >= 1997 && !met(D) && ::access(log_of(D).c_str(), R_OK) != 0) D = decrement_date(D);
  }
  return total;
}

int walk(int accounts, const std::string& newest, const std::string& oldest, bool fast) {
  LogCounts total;
  for (int a = 0; a < accounts; ++a) {
    if (fast) {
      DayWalk w = backward_day_walk_of_logs(account_name(a), newest, oldest);
      total.displays += w.displays;
      total.clicks += w.clicks;
    } else {
      LogCounts c = literal_walk(account_name(a), newest, oldest);
      total.displays += c.displays;
      total.clicks += c.clicks;
    }
  }
  std::printf("TOTALS %lld %lld\n", total.displays, total.clicks);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() < 2) {
    std::fprintf(stderr, "usage: see bench/logs/logs_bench.cpp\n");
    return 2;
  }
  {
    Settings s = settings();
    s.LOG_PATH = args[1] + "/";
    use_settings(s);
  }
  const std::string& mode = args[0];
  if (mode == "fixture" && args.size() >= 4)
    return make_fixture(std::atoi(args[2].c_str()), std::atoi(args[3].c_str()),
                        args.size() > 4 ? std::atoi(args[4].c_str()) : 1);
  if (mode == "record" && (args.size() == 3 || args.size() == 4))
    return record(std::atol(args[2].c_str()), args.size() == 4 ? std::max(1, std::atoi(args[3].c_str())) : 1);
  if (mode == "append" && args.size() == 3) return bare_append(std::atol(args[2].c_str()));
  if (mode == "walk" && args.size() == 6) return walk(std::atoi(args[2].c_str()), args[3], args[4], args[5] == "fast");
  std::fprintf(stderr, "usage: see bench/logs/logs_bench.cpp\n");
  return 2;
}
