// Writers killed with SIGKILL at random points of their work: a list
// rewrite, a log compaction, an account save and a change of the
// verification code. After every kill each file must be its old or its new
// version, never a part; the lock the dead writer held died with it and
// must not stop the next writer; and after all the rounds a plain writer
// must do its work whole.
//
// The kills come at random delays (uniform up to a little more than one
// whole run). The seed is printed; STRESS_SEED repeats a run.
#include <gtest/gtest.h>

#include "cgi_runner.h"
#include "account_limits.h"
#include "code_hash.h"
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
#include "stress_support.h"
#include "list_writers.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <random>
#include <sstream>
#include <sys/stat.h>

namespace {

using stress::Fault;

constexpr int KILLED = 128 + 9;

unsigned seed_of_run() {
  if (const char* s = std::getenv("STRESS_SEED")) return static_cast<unsigned>(std::strtoul(s, nullptr, 10));
  return std::random_device{}();
}

cgitest::CgiRequest writer_request(std::vector<std::string> args) {
  cgitest::CgiRequest r;
  r.args = std::move(args);
  return r;
}

std::vector<std::string> sorted_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

class Crashes : public ::testing::Test {
 protected:
  void SetUp() override {
    std::cout << "[seed] STRESS_SEED=" << seed << "\n";
    RecordProperty("seed", static_cast<int>(seed));
  }
  void TearDown() override {
    std::cout << "[figure] " << ::testing::UnitTest::GetInstance()->current_test_info()->name() << ": " << kills
              << " kills mid-way, " << rounds << " rounds, " << locks_left << " locks left behind, " << tmp_left
              << " temporary files left behind\n";
  }

  long long random_delay_us(long long whole_us) {
    return std::uniform_int_distribution<long long>(0, whole_us + whole_us / 5)(rng);
  }

  // Looks at what a killed writer left in the data directory. Temporary
  // files are counted and removed; lock files (which no writer makes any
  // more) are counted.
  void after_kill() {
    for (const auto& name : stress::writer_leftovers(inst.data_dir())) {
      const std::string path = inst.data_dir() + name;
      if (name.ends_with(".tmp") || name.ends_with(".old")) {
        ++tmp_left;
        std::filesystem::remove(path);
        continue;
      }
      ++locks_left;
    }
  }

  // A lock file is left (a breaker's ".brk" file is not one).
  bool has_lock_left() const {
    for (const auto& name : stress::writer_leftovers(inst.data_dir())) {
      if (name.ends_with(".lck")) return true;
    }
    return false;
  }

  void count_round(const cgitest::CgiResult& r) {
    ++rounds;
    if (r.status == KILLED) ++kills;
  }

  cgitest::CgiResult morrel(const std::string& body, const std::string& code, long long kill_after_us = -1) {
    cgitest::CgiRequest req = cgitest::post(body);
    req.cookie = stress::admin_cookie(inst, code);
    Fault f;
    f.kill_after_us = kill_after_us;
    return stress::run_with_fault(cgitest::program_path("morrel"), req, inst.workdir(), f);
  }

  // Times one unkilled run of `run`, in microseconds.
  template <class F>
  static long long time_us(F&& run) {
    auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
  }

  unsigned seed = seed_of_run();
  std::mt19937 rng{seed};
  cgitest::Installation inst;
  int rounds = 0, kills = 0, locks_left = 0, tmp_left = 0;
};

TEST_F(Crashes, ListRewriteKilledLeavesTheOldOrTheNewList) {
  // A long list, so that a kill can come in the middle of writing it.
  std::vector<std::string> names;
  for (int i = 0; i < 3000; ++i) names.push_back("acct" + std::to_string((i * 7919) % 3000));
  std::string initial;
  for (const auto& n : names) initial += n + "\n";
  inst.write("sports.grp", initial);
  const std::string list = inst.data_dir() + "sports.grp";
  const std::vector<std::string> without = sorted_lines(initial);
  const std::vector<std::string> with = sorted_lines(initial + "victim\n");

  for (int round = 0; round < 60; ++round) {
    Fault f;
    f.kill_after_us = random_delay_us(40000);
    auto r = stress::run_with_fault(stress::stress_writer_path(), writer_request({"list-rewrite", list, "victim"}),
                                    inst.workdir(), f);
    ASSERT_EQ(r.status, KILLED) << r.output;  // the writer loops until killed
    count_round(r);
    after_kill();
    std::string now = inst.read("sports.grp").value_or("<missing>");
    ASSERT_TRUE(now.ends_with("\n")) << "round " << round << ": the list ends inside a line";
    auto lines = sorted_lines(now);
    ASSERT_TRUE(lines == without || lines == with) << "round " << round << ": " << lines.size() << " lines";
  }

  // The next writer proceeds and leaves no lock behind.
  remove_from_file("victim", list);
  listwriters::add_to_file("after", list);
  EXPECT_EQ(sorted_lines(inst.read("sports.grp").value_or("")), sorted_lines(initial + "after\n"));
  EXPECT_FALSE(has_lock_left());
}

TEST_F(Crashes, CompactionKilledKeepsEveryTally) {
  const std::string log = inst.data_dir() + "1_5_03_acme.dly";
  inst.write("1_5_03_acme.dly", std::string(5000, 'B') + "CCC");
  LogCounts expected{5000, 3};

  for (int round = 0; round < 60; ++round) {
    Fault f;
    f.kill_after_us = random_delay_us(20000);
    auto r = stress::run_with_fault(stress::stress_writer_path(), writer_request({"append-compact", log}),
                                    inst.workdir(), f);
    ASSERT_EQ(r.status, KILLED) << r.output;
    count_round(r);
    after_kill();
    // Appends the writer finished are in; the one it had begun may be.
    LogCounts in_flight;
    std::istringstream said(r.output);
    for (std::string word; said >> word;) {
      if (word == "a") {
        said >> in_flight.displays >> in_flight.clicks;
      } else if (word == "d") {
        expected.displays += in_flight.displays;
        expected.clicks += in_flight.clicks;
        in_flight = {};
      }
    }
    std::string text = inst.read("1_5_03_acme.dly").value_or("<missing>");
    ASSERT_EQ(text.find_first_not_of("MKHTBmkhtC"), std::string::npos) << "round " << round << ": " << text;
    LogCounts got = count_log_text(text);
    const bool without = got.displays == expected.displays && got.clicks == expected.clicks;
    const bool with = got.displays == expected.displays + in_flight.displays &&
                      got.clicks == expected.clicks + in_flight.clicks;
    ASSERT_TRUE(without || with) << "round " << round << ": log holds " << got.displays << "/" << got.clicks
                                 << ", expected " << expected.displays << "/" << expected.clicks << " plus at most "
                                 << in_flight.displays << "/" << in_flight.clicks;
    expected = got;
  }

  // The next writer proceeds.
  append_under_lock(log, "B");
  ++expected.displays;
  compress_daily_log(log);
  EXPECT_EQ(inst.read("1_5_03_acme.dly"), compact_log_text(expected));
  EXPECT_FALSE(has_lock_left());
}

// The files an account save writes, and the lists it touches.
const char* const ACCOUNT_FILES[] = {"acme.pas", "acme.alt", "acme.url", "acme.inf", "defaultgp.grp", "quenby.dat"};

TEST_F(Crashes, AccountSaveKilledLeavesEachFileOldOrNew) {
  inst.write_verify(stress::CODE);
  inst.write("java.dat", "Disabled\n");
  inst.write("quenby.dat", "acme\nblank\n");
  inst.write("defaultgp.grp", "blank\n");
  inst.write("quengrp.dat", "");

  // The two versions, from saves that ran to their end.
  std::map<std::string, std::string> version[2];
  long long whole_us = 0;
  for (int v : {0, 1, 0, 1}) {
    whole_us = std::max(whole_us, time_us([&] {
                          auto r = morrel(stress::account_form("acme", v), stress::CODE);
                          ASSERT_EQ(r.status, 0) << r.output;
                        }));
    for (const char* f : ACCOUNT_FILES) version[v][f] = inst.read(f).value_or("<missing>");
  }
  ASSERT_NE(version[0]["acme.inf"], version[1]["acme.inf"]);
  ASSERT_NE(version[0]["defaultgp.grp"], version[1]["defaultgp.grp"]);

  bool timed_after_kill = false;
  for (int round = 0; round < 80; ++round) {
    auto r = morrel(stress::account_form("acme", round % 2), stress::CODE, random_delay_us(whole_us));
    count_round(r);
    after_kill();
    for (const char* f : ACCOUNT_FILES) {
      std::string now = inst.read(f).value_or("<missing>");
      ASSERT_TRUE(now == version[0][f] || now == version[1][f]) << "round " << round << ": " << f << " is\n" << now;
    }
    // The first save after a save killed mid-way is timed: the locks the
    // dead save held went with it.
    if (!timed_after_kill && r.status == KILLED) {
      timed_after_kill = true;
      long long waited = time_us([&] { ASSERT_EQ(morrel(stress::account_form("acme", 0), stress::CODE).status, 0); });
      std::cout << "[figure] a save right after a killed save finished in " << waited / 1000 << " ms (a whole save: "
                << whole_us / 1000 << " ms)\n";
      // The save rewrites the four account files whatever else it does.
      for (int i = 0; i < 4; ++i) EXPECT_FALSE(inst.exists(std::string(ACCOUNT_FILES[i]) + ".lck")) << ACCOUNT_FILES[i];
      for (const char* f : ACCOUNT_FILES) EXPECT_EQ(inst.read(f), version[0][f]) << f;
    }
  }

  auto r = morrel(stress::account_form("acme", 1), stress::CODE);
  ASSERT_EQ(r.status, 0);
  for (const char* f : ACCOUNT_FILES) EXPECT_EQ(inst.read(f), version[1][f]) << f;
  EXPECT_FALSE(has_lock_left());
}

// Which of the test's two codes verify.dat stores (it holds the hash of
// one), or what it holds instead.
std::string stored_code(const cgitest::Installation& inst) {
  std::string line = inst.read("verify.dat").value_or("");
  line = line.substr(0, line.find('\n'));
  for (const char* code : {"the-code-0", "the-code-1"}) {
    if (code_matches(line, code)) return code;
  }
  return line;
}

TEST_F(Crashes, CodeChangeKilledNeverLocksTheAdministratorOut) {
  inst.write_verify("the-code-0");
  inst.write("java.dat", "Disabled\n");
  const std::string tail = "\nDISABLED\n\n";
  long long whole_us = time_us([&] {
    auto r = morrel("USERNAME=the-code-1&PASSWORD=verify&URL=x", "the-code-0");
    ASSERT_EQ(r.status, 0) << r.output;
  });
  ASSERT_EQ(stored_code(inst), "the-code-1");

  for (int round = 0; round < 60; ++round) {
    const std::string old_code = stored_code(inst);
    const std::string new_code = old_code == "the-code-0" ? "the-code-1" : "the-code-0";
    auto r = morrel("USERNAME=" + new_code + "&PASSWORD=verify&URL=x", old_code, random_delay_us(whole_us));
    count_round(r);
    after_kill();
    const std::string now = stored_code(inst);
    ASSERT_TRUE(now == old_code || now == new_code) << "round " << round << ": verify.dat holds " << now;
    std::string file = inst.read("verify.dat").value_or("");
    ASSERT_TRUE(file.ends_with(tail)) << "round " << round << ": " << file;
  }

  // Whatever the kills left, the stored code still lets the administrator
  // in, and the next change of verify.dat proceeds.
  const std::string code = stored_code(inst);
  auto r = morrel("USERNAME=127.0.0.1&PASSWORD=IPcheck&URL=x&STATUS=OFF", code);
  // After the cookie of the change's notice, the way back to the table.
  EXPECT_NE(r.output.find("\nLocation:  /cgi-bin/halvik.exe\n" + std::string(cgitest::ADMIN_POLICY) + "\n"),
            std::string::npos) << r.output;
  EXPECT_EQ(stored_code(inst), code);
  EXPECT_TRUE(inst.read("verify.dat").value_or("").ends_with("\nDISABLED\n127.0.0.1\n"));
  EXPECT_FALSE(has_lock_left());
}

}  // namespace
