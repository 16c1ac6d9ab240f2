// make_site: writes a benchmark installation's data directory.
//
//   bench_make_site DATA_DIR/ [accounts=N] [group_lines=L] [days=D] [files=F] [open=O]
//
//   accounts     acct1 ... acctN (500): record, click and banner URLs,
//                alternative text, password; each runs from a year ago to a
//                year ahead with a display limit of 1 000 000, so that a
//                counted display runs the limit check's walk. One more
//                account, "open", has no limits and is listed nowhere, and
//                the error account "blank" is there as setup writes it.
//   group_lines  sports.grp and defaultgp.grp hold L lines (1000), the
//                accounts in turn; quengrp.dat lists sports.
//   days         every account has a day log for each of the last D days
//                (30), today included, worth 123 displays and 12 clicks.
//   files        day logs of retired accounts (from 2020 on) are added
//                until the directory holds F files (0: none added).
//   open         open1 ... openO (0): more accounts like "open", without
//                limits and listed nowhere, each with today's day log, for
//                displays spread over many accounts (a day's first display
//                of an account, which creates its log, is left out).
//
// The administrator's code is "benchcode" (verify.dat, no address check);
// the statistics period runs from the oldest day with logs to the present.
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
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

bool write_file(const std::string& name, const std::string& content) {
  int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  return ::close(fd) == 0 && ok;
}

// The canonical date string of the day `days_back` days before today.
std::string day_before_today(int days_back) {
  std::time_t t = current_time() - static_cast<std::time_t>(days_back) * 86400;
  std::tm tm{};
  localtime_r(&t, &tm);
  return convert_to_string(tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900);
}

long count_files(const std::string& dir) {
  DIR* dp = ::opendir(dir.c_str());
  if (!dp) return -1;
  long n = 0;
  while (dirent* e = ::readdir(dp)) {
    if (e->d_name[0] != '.') ++n;
  }
  ::closedir(dp);
  return n;
}

std::string record(const std::string& max_displays, const std::string& start, const std::string& end) {
  return max_displays + "\n\n" + start + "\n" + end + "\n468\n60\n\n0\n_top\n\n\nA benchmark account.\n";
}

// The size of the installation, from the arguments after the directory.
struct SiteSize {
  long accounts = 500, group_lines = 1000, days = 30, files = 0, open_accounts = 0;
};

// The arguments "key=N"; nullopt (after saying so) for any other.
std::optional<SiteSize> read_size(int argc, char** argv) {
  SiteSize size;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    auto eq = arg.find('=');
    long value = eq == std::string::npos ? -1 : std::strtol(arg.c_str() + eq + 1, nullptr, 10);
    std::string key = arg.substr(0, eq);
    if (value < 0) key.clear();
    if (key == "accounts") size.accounts = value;
    else if (key == "group_lines") size.group_lines = value;
    else if (key == "days") size.days = value;
    else if (key == "files") size.files = value;
    else if (key == "open") size.open_accounts = value;
    else {
      std::fprintf(stderr, "make_site: unknown argument %s\n", argv[i]);
      return std::nullopt;
    }
  }
  if (size.accounts < 1) size.accounts = 1;
  return size;
}

const char* const DAY_LOG = "HTTBBBtCC";  // 123 displays, 12 clicks

// The accounts with their day logs, the open accounts, blank, the group and
// the lists and settings. False when a file cannot be written.
bool write_installation(const std::string& dir, const SiteSize& size) {
  const long accounts = size.accounts, days = size.days;
  std::string year_ago = day_before_today(365), year_ahead = day_before_today(-365);
  std::vector<std::string> prefixes;
  for (long d = 0; d < days; ++d) prefixes.push_back(date_filename(day_before_today(static_cast<int>(d))));
  const std::string log = DAY_LOG;

  bool ok = true;
  std::string quenby;
  for (long a = 1; a <= accounts && ok; ++a) {
    const std::string name = "acct" + std::to_string(a);
    const std::string path = dir + name;
    quenby += name + "\n";
    ok = write_file(path + ".inf", record("1000000", year_ago, year_ahead)) &&
         write_file(path + ".url", "http://example.com/" + name + "\nhttp://example.com/banner.gif\nbanner.gif\n") &&
         write_file(path + ".alt", "Account " + std::to_string(a) + "\n") &&
         write_file(path + ".pas", "pw" + std::to_string(a) + "\n");
    for (const auto& p : prefixes) ok = ok && write_file(dir + p + name + ".dly", log);
  }
  for (long o = 0; o <= size.open_accounts && ok; ++o) {
    const std::string name = o == 0 ? "open" : "open" + std::to_string(o);
    const std::string path = dir + name;
    ok = write_file(path + ".inf", record("", year_ago, year_ahead)) &&
         write_file(path + ".url", "http://example.com/" + name + "\nhttp://example.com/banner.gif\nbanner.gif\n") &&
         write_file(path + ".alt", "Open account\n") && write_file(path + ".pas", "pw" + name + "\n") &&
         (o == 0 || write_file(dir + date_filename(day_before_today(0)) + name + ".dly", log));
  }
  ok = ok && write_file(dir + "blank.inf", record("", "1/1/97", "1/1/00")) &&
       write_file(dir + "blank.url", "http://example.com/\nhttp://example.com/banner.gif\nbanner.gif\n") &&
       write_file(dir + "blank.alt", "Click here for more information!\n") && write_file(dir + "blank.pas", "pwblank\n");
  quenby += "blank\n";

  std::string group;
  for (long i = 0; i < size.group_lines; ++i) group += "acct" + std::to_string(i % accounts + 1) + "\n";
  return ok && write_file(dir + "sports.grp", group) && write_file(dir + "defaultgp.grp", group) &&
         write_file(dir + "quengrp.dat", "sports\n") && write_file(dir + "quenby.dat", quenby) &&
         write_file(dir + "verify.dat", "benchcode\nDISABLED\n\n") && write_file(dir + "java.dat", "Enabled\n") &&
         write_file(dir + "date_str.dat", day_before_today(days > 0 ? static_cast<int>(days) - 1 : 0) + "\nNONE\n");
}

// Retired accounts' old day logs, one per day from 1 January 2020 on, a
// thousand days to an account, until the directory holds `files` files.
bool write_retired_logs(const std::string& dir, long files) {
  long present = count_files(dir);
  for (long k = 0; present >= 0 && present < files; ++k, ++present) {
    long day = k % 1000;
    std::string name = convert_to_string(static_cast<int>(day / 31 % 12) + 1, static_cast<int>(day % 31) + 1,
                                         2020 + static_cast<int>(day / 372));
    if (!write_file(dir + date_filename(name) + "retired" + std::to_string(k / 1000) + ".dly", DAY_LOG)) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DATA_DIR/ [accounts=N] [group_lines=L] [days=D] [files=F] [open=O]\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const std::optional<SiteSize> size = read_size(argc, argv);
  if (!size) return 2;
  if (!write_installation(dir, *size) || !write_retired_logs(dir, size->files)) {
    std::fprintf(stderr, "make_site: cannot write into %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
