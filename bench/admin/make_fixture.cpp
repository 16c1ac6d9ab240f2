// make_fixture: writes the main table's benchmark installation into a data
// directory: `accounts` accounts (acct1...), each with a record, a password
// and one day log for each of the `days` days up to today, and quenby.dat.
//
//   admin_make_fixture <data-dir/> <accounts> <days> [links]
//
// With "links", the logs of the days before yesterday are hard links of one
// file: the directory holds all their names, the disk one file's blocks
// (for the tables of many accounts, whose readers take those days from the
// summaries; a listing or a first build then reads one file many times).
//
// Every day log holds 123 displays and 12 clicks, so a walk over N logs
// totals 123 N and 12 N.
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
#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

bool write(const std::string& name, const std::string& content) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out << content;
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && !(argc == 5 && std::string(argv[4]) == "links")) {
    std::fprintf(stderr, "usage: %s <data-dir/> <accounts> <days> [links]\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const int accounts = std::atoi(argv[2]);
  const int days = std::atoi(argv[3]);

  // The day prefixes of the last `days` calendar days, today first.
  std::vector<std::string> prefixes;
  std::time_t now = std::time(nullptr);
  for (int i = 0; i < days; ++i) {
    std::time_t t = now - static_cast<std::time_t>(i) * 86400;
    std::tm tm{};
    localtime_r(&t, &tm);
    prefixes.push_back(date_filename(convert_to_string(tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900)));
  }

  const std::string log = "HTTBBB" "tCC";  // 123 displays, 12 clicks
  std::string quenby;
  long links = 0;
  for (int a = 1; a <= accounts; ++a) {
    std::string name = "acct" + std::to_string(a);
    quenby += name + "\n";
    bool ok = write(dir + name + ".inf", "1000000\n50000\n1/1/25\n12/31/30\n") &&
              write(dir + name + ".pas", "pw" + std::to_string(a) + "\n");
    for (std::size_t d = 0; d < prefixes.size() && ok; ++d) {
      const std::string file = dir + prefixes[d] + name + ".dly";
      if (argc == 5 && d >= 2) {
        // A file takes at most 65 000 links on ext4: a new one every 60 000.
        const std::string shared = dir + "shared-log-" + std::to_string(links++ / 60000) + ".tmp";
        if (::access(shared.c_str(), F_OK) != 0) ok = write(shared, log);
        ok = ok && ::link(shared.c_str(), file.c_str()) == 0;
      } else {
        ok = write(file, log);
      }
    }
    if (!ok) {
      std::fprintf(stderr, "cannot write into %s\n", dir.c_str());
      return 1;
    }
  }
  for (long i = 0; i <= links / 60000; ++i) ::unlink((dir + "shared-log-" + std::to_string(i) + ".tmp").c_str());
  return write(dir + "quenby.dat", quenby) ? 0 : 1;
}
