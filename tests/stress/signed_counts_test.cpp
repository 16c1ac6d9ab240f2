// Signed addresses whose display or click was not written: an address
// counts as used only together with its count, so that a retry after a
// failed write counts once, and a replay after a written count counts
// nothing. The failures: the day log's lock held past the wait bound, and
// the program killed at each system call of its work (strace injects the
// SIGKILL on the call's entry).
#include <gtest/gtest.h>

#include "dates.h"
#include "list_writers.h"
#include "signing.h"
#include "site_fixtures.h"
#include "stress_support.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using adtest::Address;
using adtest::today_counts;

constexpr int KILLED = 128 + 9;

struct Use {
  const char* program;
  long long adtest::Counts::*count;
};
constexpr Use DISPLAY{"pictor", &adtest::Counts::displays};
constexpr Use CLICK{"redirect", &adtest::Counts::clicks};

class SignedCounts : public ::testing::Test {
 protected:
  cgitest::Installation inst;
  const long long issued = static_cast<long long>(std::time(nullptr));
  int nonces = 0;

  void SetUp() override { adtest::write_signing_site(inst, {"acme", "blank"}); }

  // A new signed address of acme: each call gets a nonce of its own.
  Address fresh_address() {
    char nonce[17];
    std::snprintf(nonce, sizeof nonce, "%016x", ++nonces);
    return adtest::signed_address(inst, 7, "acme", issued, nonce);
  }
  static cgitest::CgiRequest request_of(const Address& a) {
    cgitest::CgiRequest r = cgitest::get(a.query);
    r.path_info = "/" + a.number;
    return r;
  }
  cgitest::CgiResult fetch(const Use& use, const Address& a) { return inst.run(use.program, request_of(a)); }
  long long counted(const Use& use) const { return today_counts(inst, "acme").*use.count; }
  std::string day_log() const { return inst.data_dir() + date_filename(get_date()) + "acme.dly"; }
};

TEST_F(SignedCounts, AnAddressWhoseCountWasNotWrittenCountsOnceWhenRetried) {
  for (const Use& use : {DISPLAY, CLICK}) {
    SCOPED_TRACE(use.program);
    fetch(use, fresh_address());  // today's log exists: a lock to hold
    const long long before = counted(use);
    const Address address = fresh_address();
    const pid_t holder = listwriters::hold_lock_in_child(day_log());
    ASSERT_GT(holder, 0);
    const cgitest::CgiResult refused = fetch(use, address);
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    EXPECT_EQ(refused.status, 0);
    EXPECT_FALSE(refused.header("Location").empty()) << "answered all the same";
    EXPECT_NE(refused.errors.find("not recorded"), std::string::npos) << refused.errors;
    EXPECT_EQ(counted(use), before);
    fetch(use, address);
    EXPECT_EQ(counted(use), before + 1) << "the retry counts";
    fetch(use, address);
    EXPECT_EQ(counted(use), before + 1) << "a replay after the written count counts nothing";
  }
}

// The system calls a program makes that the kill points are chosen from:
// those of its files.
const char* const TRACED = "openat,read,pread64,write,pwrite64,close,flock,fstat,newfstatat,statx,rename,link,unlink,fsync,ftruncate";

std::string strace_path() {
  for (const char* p : {"/usr/bin/strace", "/bin/strace"}) {
    if (::access(p, X_OK) == 0) return p;
  }
  return "";
}

// `request` of `program` run under strace with `options`; LeakSanitizer does
// not work under ptrace.
cgitest::CgiResult under_strace(const cgitest::Installation& inst, const std::string& program, cgitest::CgiRequest request,
                                const std::vector<std::string>& options) {
  request.args = options;
  request.args.push_back(cgitest::program_path(program));
  request.env["ASAN_OPTIONS"] = "detect_leaks=0";
  return cgitest::run_cgi(strace_path(), request, inst.workdir());
}

// A kill point: the `occurrence`-th call of `syscall`.
struct KillPoint {
  std::string syscall;
  int occurrence;
  std::string line;  // as the trace shows it
};

// The calls of one run of `request`, from the reading of global.dat on
// (before it, the program has touched no file of the installation).
std::vector<KillPoint> kill_points(const cgitest::Installation& inst, const std::string& program,
                                   const cgitest::CgiRequest& request) {
  const std::string trace = inst.root() + "/trace";
  under_strace(inst, program, request, {"-o", trace, "-e", std::string("trace=") + TRACED});
  std::ifstream in(trace);
  std::vector<KillPoint> points;
  std::map<std::string, int> seen;
  bool started = false;
  for (std::string line; std::getline(in, line);) {
    const auto paren = line.find('(');
    if (paren == std::string::npos || line.starts_with("+++") || line.starts_with("---")) continue;
    const std::string name = line.substr(0, paren);
    const int occurrence = ++seen[name];
    if (line.find("global.dat") != std::string::npos) started = true;
    if (started) points.push_back({name, occurrence, line.substr(0, 120)});
  }
  return points;
}

TEST_F(SignedCounts, KilledAtEachSystemCallAnAddressIsNeverUsedWithoutItsCount) {
  if (strace_path().empty()) FAIL() << "strace is missing (./test.sh installs it as root)";
  for (const Use& use : {DISPLAY, CLICK}) {
    SCOPED_TRACE(use.program);
    // Today's log and the record of this minute's addresses exist, as on a
    // site that is running: the calls are those of every display but the
    // first.
    fetch(use, fresh_address());
    const std::vector<KillPoint> points = kill_points(inst, use.program, request_of(fresh_address()));
    ASSERT_GT(points.size(), 10u);
    std::string outcomes;  // per kill point: 'r' counted by the retry, 'k' by the killed run, '2' by both, '0' by none
    std::ostringstream report;
    for (const KillPoint& point : points) {
      const Address address = fresh_address();
      const long long before = counted(use);
      const cgitest::CgiResult killed =
          under_strace(inst, use.program, request_of(address),
                       {"-o", "/dev/null", "-e", "trace=" + point.syscall, "-e",
                        "inject=" + point.syscall + ":signal=KILL:when=" + std::to_string(point.occurrence)});
      EXPECT_EQ(killed.status, KILLED) << point.line;
      const long long written = counted(use) - before;
      fetch(use, address);
      const long long retried = counted(use) - before - written;
      fetch(use, address);
      EXPECT_EQ(counted(use), before + written + retried) << "a replay counts nothing; killed at " << point.line;
      report << written << retried << "  " << point.line << "\n";
      outcomes += written + retried == 0 ? '0' : written + retried == 2 ? '2' : written ? 'k' : 'r';
    }
    // An address used without its count ('0') is a display lost for good.
    // In the order of the calls: before the letter is written the retry
    // counts it, once the address is recorded beside it the replay counts
    // nothing; the letter comes first, so a kill between the two (the close
    // of the log, the write of the record) lets the retry count again.
    const auto first_k = outcomes.find('k'), first_2 = outcomes.find('2');
    EXPECT_EQ(outcomes.find('0'), std::string::npos) << "written/retried at each kill point:\n" << report.str();
    const auto first_other = std::min(first_2, first_k);
    EXPECT_EQ(outcomes.find_first_not_of('r'), first_other) << report.str();
    EXPECT_EQ(outcomes.find_first_not_of('2', first_other), first_k) << report.str();
    EXPECT_EQ(outcomes.find_first_not_of('k', first_k), std::string::npos) << report.str();
    EXPECT_LE(std::count(outcomes.begin(), outcomes.end(), '2'), 2) << report.str();
  }
}

}  // namespace
