// Writers that hold a lock for long, or die holding it. A writer that is
// slow (a stalled disk, a long computation) but alive must never lose its
// lock: the others wait, and nothing any of them wrote is lost. A writer
// killed while it holds a lock must not hold up the next one. Lock files
// left by older versions of the programs must change nothing.
//
// A stall is a rewrite whose computation sleeps while it holds the lock,
// longer than writers were once allowed to hold one (2 s).
#include <gtest/gtest.h>

#include "cgi_runner.h"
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
#include "../common/log_fixture.h"
#include "stress_support.h"
#include "list_writers.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using logfix::run_in_children;
using Clock = std::chrono::steady_clock;

constexpr auto STALL = std::chrono::milliseconds(2800);

long long ms_since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A child process that rewrites `file` and, holding its lock, tells the
// parent so (one byte on a pipe), then runs `hold` before it finishes the
// rewrite with `next(current)`. The parent waits for the byte.
class LockHolder {
 public:
  LockHolder(const std::string& file, std::function<void()> hold,
             std::function<std::string(const std::optional<std::string>&)> next) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      const Status r = replace_file_atomically(file, [&](const std::optional<std::string>& current) {
        if (::write(fds[1], "L", 1) != 1) _exit(3);
        hold();
        return std::optional<std::string>(next(current));
      });
      _exit(r.changed() ? 0 : 1);
    }
    ::close(fds[1]);
    char byte = 0;
    holding_ = pid_ > 0 && ::read(fds[0], &byte, 1) == 1;
    ::close(fds[0]);
  }
  ~LockHolder() {
    if (pid_ > 0 && !waited_) {
      kill(pid_, SIGKILL);
      finish();
    }
  }
  // Whether the child took the lock.
  bool holding() const { return holding_; }
  void kill_it() { kill(pid_, SIGKILL); }
  // The child's wait status once it has ended.
  int finish() {
    if (!waited_) waitpid(pid_, &status_, 0);
    waited_ = true;
    return status_;
  }
  // Whether the child ended by itself and its rewrite was made.
  bool finished_whole() {
    int status = finish();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  pid_t pid_ = -1;
  bool holding_ = false, waited_ = false;
  int status_ = 0;
};

std::function<void()> stall() {
  return [] { std::this_thread::sleep_for(STALL); };
}

std::vector<std::string> lines_of(const std::optional<std::string>& text) {
  std::vector<std::string> lines;
  std::string t = text.value_or("");
  for (std::size_t at = 0; at < t.size();) {
    auto nl = t.find('\n', at);
    lines.push_back(t.substr(at, nl - at));
    at = nl == std::string::npos ? t.size() : nl + 1;
  }
  return lines;
}

std::function<std::string(const std::optional<std::string>&)> sorted() {
  return [](const std::optional<std::string>& current) {
    std::vector<std::string> lines = lines_of(current);
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
  };
}

class Locks : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return inst.data_dir() + name; }
  cgitest::CgiResult morrel(const std::string& body) const {
    cgitest::CgiRequest req = cgitest::post(body);
    req.cookie = stress::admin_cookie(inst);
    return inst.run("morrel", req);
  }
  cgitest::Installation inst;
};

TEST_F(Locks, StalledListSortLosesNoAccountAndNoEntry) {
  // An account save whose sort of quenby.dat stalls; meanwhile a second
  // new account is saved, entries are appended and one is removed.
  stress::populate(inst);
  inst.write("quenby.dat", "acme\nblank\nvictim\n");
  const std::string list = path("quenby.dat");
  LockHolder sort(list, stall(), sorted());
  ASSERT_TRUE(sort.holding());
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  const auto start = Clock::now();
  int failed = run_in_children(3, [&](int i) {
    if (i == 0) {
      auto r = morrel(stress::account_form("second", 1) + "&ACTION=NEW");
      return r.status == 0 ? 0 : 1;
    }
    if (i == 1) {
      for (int n = 0; n < 20; ++n) listwriters::add_to_file("entry" + std::to_string(n), list);
      return 0;
    }
    return remove_from_file("victim", list).ok() ? 0 : 1;
  });
  EXPECT_EQ(failed, 0);
  EXPECT_TRUE(sort.finished_whole());
  std::cout << "[figure] writers behind a stalled sort finished " << ms_since(start) << " ms after they started\n";

  auto lines = lines_of(inst.read("quenby.dat"));
  std::sort(lines.begin(), lines.end());
  std::vector<std::string> expected = {"acme", "blank", "second"};
  for (int n = 0; n < 20; ++n) expected.push_back("entry" + std::to_string(n));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(lines, expected);
  for (const char* ext : {".inf", ".url", ".alt", ".pas"}) EXPECT_TRUE(inst.exists(std::string("second") + ext)) << ext;
  EXPECT_TRUE(stress::writer_leftovers(inst.data_dir()).empty());
}

TEST_F(Locks, StalledCompactionLosesNoDisplay) {
  // Sixteen writers append to one day log and compact it often; one of
  // them stalls in a compaction while the others go on.
  constexpr int writers = 16, appends = 300;
  const std::string log = path("1_5_03_acme.dly");
  inst.write("1_5_03_acme.dly", "BBBC");
  LockHolder stalled(log, stall(), [](const std::optional<std::string>& current) {
    return compact_log_text(count_log_text(current.value_or("")));
  });
  ASSERT_TRUE(stalled.holding());
  int failed = run_in_children(writers - 1, [&](int i) {
    int lost = 0;
    for (int n = 1; n <= appends; ++n) {
      if (!append_under_lock(log, "B").ok()) ++lost;
      if ((n + i * 7) % 25 == 0) compress_daily_log(log);
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return lost == 0 ? 0 : 1;
  });
  EXPECT_EQ(failed, 0);
  EXPECT_TRUE(stalled.finished_whole());
  // The stalled writer's own appends, after its compaction.
  for (int n = 0; n < appends; ++n) append_under_lock(log, "B");
  LogCounts total = count_log_text(inst.read("1_5_03_acme.dly").value_or(""));
  EXPECT_EQ(total.displays, 3 + writers * appends);
  EXPECT_EQ(total.clicks, 1);
  EXPECT_TRUE(stress::writer_leftovers(inst.data_dir()).empty());
}

TEST_F(Locks, LogResetDuringACompactionStaysErased) {
  // A compaction of the log holds its lock, stalled, when the log reset
  // comes: the reset must remove what the compaction puts in place, not the
  // file under it, which the compaction's rename would bring back.
  stress::populate(inst);
  for (const std::string& file : {date_filename(get_date()) + "acme.dly", std::string("acme.log")}) {
    inst.write(file, std::string(25, 'B'));
    LockHolder compaction(
        path(file), [] { std::this_thread::sleep_for(std::chrono::milliseconds(600)); },
        [](const std::optional<std::string>& current) { return compact_log_text(count_log_text(current.value_or(""))); });
    ASSERT_TRUE(compaction.holding()) << file;
    cgitest::CgiRequest reset = cgitest::post("USERNAME=acme");
    reset.cookie = stress::admin_cookie(inst);
    EXPECT_EQ(inst.run("quist", reset).status, 0) << file;
    EXPECT_TRUE(compaction.finished_whole()) << file;
    EXPECT_FALSE(inst.exists(file)) << file << " holds " << inst.read(file).value_or("");
  }
  EXPECT_TRUE(stress::writer_leftovers(inst.data_dir()).empty());
}

TEST_F(Locks, LongGroupSaveKeepsAnAccountAddedMeanwhile) {
  // A weights save of a large group, and an account added to the group
  // while the save runs: both are in the group afterwards. The added
  // account is not in quenby.dat, so the save leaves its line alone
  // whichever comes first.
  constexpr int accounts = 5000, lines = 100000;
  stress::populate(inst);
  std::string quenby, group, boxes;
  for (int a = 0; a < accounts; ++a) quenby += "acct" + std::to_string(a) + "\n";
  for (int l = 0; l < lines; ++l) group += "acct" + std::to_string(l % accounts) + "\n";
  for (int a = 0; a < accounts; a += 2) boxes += "&acct" + std::to_string(a) + "_1=on";
  inst.write("quenby.dat", quenby);
  inst.write("quengrp.dat", "big\n");
  inst.write("big.grp", group);

  const auto start = Clock::now();
  long long save_ms = 0;
  std::thread save([&] {
    auto r = morrel("USERNAME=any&URL=Any&PASSWORD=big&ACTION=editgroup" + boxes);
    save_ms = ms_since(start);
    EXPECT_EQ(r.status, 0) << r.output;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto r = morrel("USERNAME=late&PASSWORD=addtogroup&URL=big");
  EXPECT_EQ(r.status, 0) << r.output;
  save.join();
  std::cout << "[figure] a weights save of " << accounts << " accounts and " << lines << " lines ended after "
            << save_ms << " ms\n";

  auto now = lines_of(inst.read("big.grp"));
  std::map<std::string, int> weight;
  for (const auto& l : now) ++weight[l];
  EXPECT_EQ(weight["late"], 1);
  for (int a = 0; a < accounts; ++a) EXPECT_EQ(weight["acct" + std::to_string(a)], a % 2 == 0 ? 1 : 0) << a;
  EXPECT_EQ(now.size(), static_cast<std::size_t>(accounts / 2 + 1));
}

// A rewrite of `file` by `next`; how long it waited for the lock (until
// `next` was asked), or -1 when it failed. The flush to the disk that
// follows is not timed: on a busy disk it is slow whatever the lock does.
long long timed_rewrite(const std::string& file,
                        const std::function<std::string(const std::optional<std::string>&)>& next) {
  const auto start = Clock::now();
  long long waited = -1;
  const Status r = replace_file_atomically(file, [&](const std::optional<std::string>& current) {
    waited = ms_since(start);
    return std::optional<std::string>(next(current));
  });
  return r.changed() ? waited : -1;
}

// An append to `file`; how long it took, or -1 when it failed.
long long timed_append(const std::string& file, const std::string& bytes) {
  const auto start = Clock::now();
  return append_under_lock(file, bytes).ok() ? ms_since(start) : -1;
}

TEST_F(Locks, AKilledHolderHoldsNoOneUp) {
  // For an append and for a rewrite: a writer killed while it holds the
  // lock leaves the old file, and the next writer proceeds at once.
  const struct {
    const char* what;
    std::function<long long(const std::string&)> write;
    const char* after;
  } cases[] = {
      {"append", [](const std::string& f) { return timed_append(f, "next\n"); }, "old\nnext\n"},
      {"rewrite", [](const std::string& f) { return timed_rewrite(f, [](auto&) { return std::string("new\n"); }); },
       "new\n"},
  };
  for (const auto& c : cases) {
    inst.write("held.dat", "old\n");
    const std::string file = path("held.dat");
    LockHolder holder(file, [] { std::this_thread::sleep_for(std::chrono::seconds(60)); },
                      [](const std::optional<std::string>&) { return std::string("never\n"); });
    ASSERT_TRUE(holder.holding()) << c.what;
    holder.kill_it();
    holder.finish();
    EXPECT_EQ(inst.read("held.dat"), "old\n") << c.what;
    const long long waited = c.write(file);
    std::cout << "[figure] " << c.what << " after a killed holder waited " << waited << " ms\n";
    EXPECT_GE(waited, 0) << c.what << " failed";
    EXPECT_LT(waited, 1000) << c.what << ": the next writer waited out a dead writer's lock";
    EXPECT_EQ(inst.read("held.dat"), c.after) << c.what;
    for (const auto& name : stress::writer_leftovers(inst.data_dir())) {
      if (!name.ends_with(".tmp")) ADD_FAILURE() << c.what << ": " << name << " left";
    }
  }
}

TEST_F(Locks, LeftoverLockFilesChangeNothing) {
  // Lock files of an older installation, dated far ahead and long ago:
  // every writer proceeds at once, and a rewrite clears them away.
  const struct {
    const char* what;
    long long age_seconds;  // negative: in the future
  } cases[] = {{"future-dated", -24 * 3600}, {"ancient", 365LL * 24 * 3600}};
  for (const auto& c : cases) {
    inst.write("quenby.dat", "acme\n");
    const std::string list = path("quenby.dat");
    for (const char* leftover : {"quenby.dat.lck", "quenby.dat.lck.brk"}) {
      inst.write(leftover, "");
      timespec times[2];
      clock_gettime(CLOCK_REALTIME, &times[0]);
      times[0].tv_sec -= c.age_seconds;
      times[1] = times[0];
      ASSERT_EQ(utimensat(AT_FDCWD, path(leftover).c_str(), times, 0), 0);
    }
    const long long appended = timed_append(list, "zed\n");
    EXPECT_GE(appended, 0) << c.what << ": the append failed";
    EXPECT_LT(appended, 1000) << c.what;
    const long long rewritten = timed_rewrite(list, [](const std::optional<std::string>& current) {
      return current.value_or("") + "bob\n";
    });
    EXPECT_GE(rewritten, 0) << c.what << ": the rewrite failed";
    EXPECT_LT(rewritten, 1000) << c.what;
    EXPECT_EQ(listwriters::alpha_file(list), 1) << c.what;
    EXPECT_EQ(inst.read("quenby.dat"), "acme\nbob\nzed\n") << c.what;
    EXPECT_FALSE(inst.exists("quenby.dat.lck")) << c.what;
    EXPECT_FALSE(inst.exists("quenby.dat.lck.brk")) << c.what;
  }
}

}  // namespace
