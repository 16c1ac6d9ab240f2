// totals_tool: helpers of bench/totals.sh.
//
//   totals_tool feed BODY PROGRAM [ARG...]
//       runs PROGRAM with the file BODY as its standard input (a form post)
//   totals_tool behind DATA_DIR/ [ACCOUNT...]
//       brings the summaries of the accounts (every account of quenby.dat
//       when none is named) back by one day, as they stand when the first
//       reader of a new day finds them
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

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::time_t yesterday_noon() { return std::time(nullptr) - 86400; }

int feed(int argc, char** argv) {
  if (argc < 4) return 2;
  int fd = ::open(argv[2], O_RDONLY);
  if (fd < 0 || ::dup2(fd, 0) < 0) return 1;
  ::close(fd);
  ::execv(argv[3], argv + 3);
  std::perror(argv[3]);
  return 1;
}

int behind(int argc, char** argv) {
  if (argc < 3) return 2;
  {
    Settings s = settings();
    s.LOG_PATH = argv[2];
    use_settings(s);
  }
  std::vector<std::string> accounts(argv + 3, argv + argc);
  if (accounts.empty()) accounts = read_lines(account_list_file(data_directory())).value_or(std::vector<std::string>{});
  // A reader of yesterday cuts a summary back to the day before yesterday.
  set_clock_source(yesterday_noon);
  for (const auto& a : accounts) {
    if (!a.empty()) backward_day_walk(a, "1/1/97", "ERROR");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string verb = argc > 1 ? argv[1] : "";
  if (verb == "feed") return feed(argc, argv);
  if (verb == "behind") return behind(argc, argv);
  std::fprintf(stderr, "usage: %s feed BODY PROGRAM [ARG...] | behind DATA_DIR/ [ACCOUNT...]\n", argv[0]);
  return 2;
}
