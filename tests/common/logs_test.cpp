// Day logs: counting, compaction, recording, and the backward day walk
// checked against a literal day-by-day walk on random data directories.
#include <gtest/gtest.h>

#include "literal_walk.h"
#include "log_fixture.h"
#include "list_writers.h"

#include <csignal>
#include <random>
#include <sys/stat.h>

namespace {

using logfix::slurp;

class Logs : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return dirs.data() + name; }
  testenv::TempDirs dirs;
};

TEST_F(Logs, CountingTallyLetters) {
  const struct {
    const char* text;
    long long displays, clicks;
  } cases[] = {
      {"BBBCtB\n", 4, 11},
      {"MKHTBmkhtC", 11111, 11111},
      {"", 0, 0},
      {"b c\r\nX", 0, 0},  // every other byte counts nothing
  };
  for (const auto& c : cases) {
    LogCounts n = count_log_text(c.text);
    EXPECT_EQ(n.displays, c.displays) << c.text;
    EXPECT_EQ(n.clicks, c.clicks) << c.text;
  }
}

TEST_F(Logs, CompactionKeepsTotalsInFewestLetters) {
  std::string raw;
  for (int i = 0; i < 1234; ++i) raw += i < 6 ? "Tt" : "T";
  raw += "BBBBB\nCCCCCCC\n";
  LogCounts before = count_log_text(raw);
  ASSERT_EQ(before.displays, 12345);
  ASSERT_EQ(before.clicks, 67);
  dirs.write_data("1_5_03_acme.dly", raw);
  EXPECT_EQ(compress_daily_log(path("1_5_03_acme.dly")), 1);
  EXPECT_EQ(slurp(path("1_5_03_acme.dly")), "MKKHHHTTTTBBBBBttttttCCCCCCC");

  dirs.write_data("1_6_03_acme.dly", "");
  EXPECT_EQ(compress_daily_log(path("1_6_03_acme.dly")), 1);
  EXPECT_EQ(slurp(path("1_6_03_acme.dly")), "");
  EXPECT_EQ(compress_daily_log(path("1_7_03_acme.dly")), 1);
  EXPECT_FALSE(std::filesystem::exists(path("1_7_03_acme.dly")));

  dirs.write_data("1_8_03_acme.dly", std::string(99999, 'B'));
  EXPECT_EQ(compress_daily_log(path("1_8_03_acme.dly")), 1);
  EXPECT_EQ(slurp(path("1_8_03_acme.dly")), "MMMMMMMMMKKKKKKKKKHHHHHHHHHTTTTTTTTTBBBBBBBBB");  // 45 letters
  EXPECT_EQ(compress_daily_log(path("1_8_03_acme.dly")), 1);  // already compact
  EXPECT_EQ(slurp(path("1_8_03_acme.dly")), "MMMMMMMMMKKKKKKKKKHHHHHHHHHTTTTTTTTTBBBBBBBBB");
}

TEST_F(Logs, RecordingAppendsToTodaysLog) {
  logfix::Today today(2003, 1, 5);
  EXPECT_EQ(record_display("acme"), 1);
  EXPECT_EQ(slurp(path("1_5_03_acme.dly")), "B");
  EXPECT_EQ(record_click("acme"), 1);
  EXPECT_EQ(record_display("acme\n"), 1);
  EXPECT_EQ(count_log_text(slurp(path("1_5_03_acme.dly"))).displays, 2);
  EXPECT_EQ(count_log_text(slurp(path("1_5_03_acme.dly"))).clicks, 1);
  EXPECT_FALSE(std::filesystem::exists(path("1_5_03_acme.dly.lck")));
  today.set(2003, 1, 6);
  record_display("acme");
  EXPECT_EQ(slurp(path("1_6_03_acme.dly")), "B");
}

TEST_F(Logs, NamesThatLeaveTheDataDirectoryAreNotRecorded) {
  logfix::Today today(2003, 1, 5);
  std::filesystem::create_directories(path("1_5_03_x"));
  for (const char* name : {"x/../../../escaped", "x/y", "", "a\\b"}) {
    EXPECT_EQ(record_display(name), 1);
    EXPECT_EQ(record_click(name), 1);
  }
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dirs.root()))
    if (e.is_regular_file()) files.push_back(e.path().filename());
  EXPECT_TRUE(files.empty()) << files.front();
}

TEST_F(Logs, ATallyThatCannotBeWrittenIsReported) {
  // Not dropped silently: the web server's error log names the account
  // and the reason.
  logfix::Today today(2003, 1, 5);
  const std::string log = path("1_5_03_acme.dly");
  {
    std::filesystem::create_directories(log);  // a log that cannot be opened
    testing::internal::CaptureStderr();
    EXPECT_EQ(record_display("acme"), 1);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("display of account acme not recorded: " + log + ": "), std::string::npos) << said;
    std::filesystem::remove(log);
  }
  {
    // A lock held by another writer for longer than anyone waits.
    dirs.write_data("1_5_03_acme.dly", "B");
    const pid_t holder = listwriters::hold_lock_in_child(log);
    ASSERT_GT(holder, 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(record_click("acme"), 1);
    const std::string said = testing::internal::GetCapturedStderr();
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    EXPECT_NE(said.find("click of account acme not recorded: the lock of " + log + " stayed busy"), std::string::npos)
        << said;
    EXPECT_EQ(slurp(log), "B");
  }
}

// ---------------------------------------------------------------------------
// The backward day walk
// ---------------------------------------------------------------------------

using literal::Day;
using literal::days_of;
using literal::literal_walk;

// Both walks: the readers' one, whose closed days come from the summaries,
// and the one over the day logs alone.
struct NamedWalk {
  const char* name;
  DayWalk (*walk)(const std::string&, const std::string&, const std::string&);
};
const NamedWalk WALKS[] = {{"summarised", backward_day_walk}, {"logs", backward_day_walk_of_logs}};

TEST_F(Logs, WalkExamples) {
  dirs.write_data("1_29_03_acme.dly", "BBBBB");
  dirs.write_data("1_30_03_acme.dly", "BBBBBBB");
  dirs.write_data("1_5_03_acme.dly", "BBBC");
  dirs.write_data("1_4_03_acme.dly", "HHH");
  dirs.write_data("12_31_96_acme.dly", "B");
  for (const auto& [name, walk_of] : WALKS) {
    SCOPED_TRACE(name);
    DayWalk w = walk_of("acme", "1/31/03", "1/29/03");
    EXPECT_EQ(w.displays, 12);
    EXPECT_EQ(days_of(w), (std::vector<Day>{{1, 31, 2003, 0, 0}, {1, 30, 2003, 7, 0}, {1, 29, 2003, 5, 0}}));

    // The oldest day in today's form stops the walk on that day by value.
    w = walk_of("acme", "1/31/03", "1/05/03");
    EXPECT_EQ(w.displays, 15);
    EXPECT_EQ(w.clicks, 1);
    EXPECT_EQ(w.days.size(), 4u);

    // A newest day in 1996 counts nothing.
    w = walk_of("acme", "12/31/96", "1/1/96");
    EXPECT_EQ(w.displays, 0);
    EXPECT_EQ(days_of(w), (std::vector<Day>{{12, 31, 1996, 0, 0}}));
  }
}

TEST_F(Logs, WalkEnds) {
  dirs.write_data("1_1_97_acme.dly", "B");
  dirs.write_data("12_31_96_acme.dly", "BB");
  dirs.write_data("6_15_99_acme.dly", "T");
  dirs.write_data("0_0_00_acme.dly", "H");  // the day an unreadable date names
  dirs.write_data("1_31_03_acme.dly", "K");
  dirs.write_data("1_31_03_acme2.dly", "M");
  const struct {
    const char* newest;
    const char* oldest;
    long long displays;
  } cases[] = {
      {"ERROR", "ERROR", 100},      // the same text: the newest day alone
      {"1/31/03", "ERROR", 1011},   // never met: back to 1 January 1997
      {"1/31/03", "", 1011},
      {"1/31/03", "1/31/03", 1000},  // newest is oldest
      {"1/31/03", "1/1/97", 1011},
      {"1/30/03", "1/1/98", 10},
      {"1/31/03", "2/1/03", 0},     // the period begins after its last day
      {"1/31/03", "2/30/02", 1000},
      {"1/05/03", "12/31/96", 11},  // the floor, not the oldest day, ends it
      {"2/5/103", "1/1/97", 1011},  // a three-digit year reads 2003
  };
  for (const auto& [name, walk_of] : WALKS) {
    for (const auto& c : cases) {
      DayWalk w = walk_of("acme", c.newest, c.oldest);
      EXPECT_EQ(w.displays, c.displays) << name << " " << c.newest << " " << c.oldest;
      ASSERT_FALSE(w.days.empty());
      EXPECT_EQ(w.days[0].month, calculate_month(c.newest));
      EXPECT_EQ(w.days[0].day, calculate_day(c.newest));
    }
  }
}

TEST_F(Logs, WalkTotalsAreNotCapped) {
  // More than 500 days with logs, and more than the old int tables held.
  for (int y = 2001; y <= 2002; ++y)
    for (int m = 1; m <= 12; ++m)
      for (int d = 1; d <= 31; ++d)
        dirs.write_data(date_filename(convert_to_string(m, d, y)) + "acme.dly", std::string(40, 'M'));
  for (const auto& [name, walk_of] : WALKS) {
    DayWalk w = walk_of("acme", "12/31/02", "1/1/01");
    EXPECT_EQ(w.days.size(), 2u * 12 * 31) << name;
    EXPECT_EQ(w.displays, 2LL * 12 * 31 * 400000) << name;
  }
}

std::string random_date(std::mt19937& rng) {
  static const char* odd[] = {"ERROR", "", "13/5/03", "1/0/03", "2/30/03", "1/1/196", "1/5/2003", "0/0/00",
                              "15/3/03", "12/45/02", "NONE", " 1/ 5/ 03", "-1/5/03", "1/1/00", "3/1/99"};
  std::uniform_int_distribution<int> pick(0, 9);
  if (pick(rng) == 0) return odd[std::uniform_int_distribution<int>(0, std::size(odd) - 1)(rng)];
  int y = std::uniform_int_distribution<int>(1996, 2004)(rng);
  int m = std::uniform_int_distribution<int>(1, 12)(rng);
  int d = std::uniform_int_distribution<int>(1, 31)(rng);
  char buf[32];
  // Either form: today's, with a two-digit day, or the canonical one.
  std::snprintf(buf, sizeof buf, pick(rng) < 5 ? "%d/%02d/%02d" : "%d/%d/%02d", m, d, y % 100);
  return buf;
}

TEST_F(Logs, WalkAgreesWithTheLiteralWalk) {
  std::mt19937 rng(20030105);
  const std::vector<std::string> accounts = {"acme", "bob", "1_2", "acme2"};
  for (int round = 0; round < 6; ++round) {
    std::filesystem::remove_all(dirs.data());
    std::filesystem::create_directories(dirs.data());
    // Real days, days only the 31-day calendar names, and names that are no
    // day log of the walk (a leading zero, no account, another extension).
    for (int i = 0; i < 400; ++i) {
      int y = std::uniform_int_distribution<int>(1995, 2004)(rng);
      int m = std::uniform_int_distribution<int>(0, 14)(rng);
      int d = std::uniform_int_distribution<int>(0, 33)(rng);
      const std::string& a = accounts[rng() % accounts.size()];
      std::string letters = std::string(1 + rng() % 3, 'B') + std::string(rng() % 2, 'C') + std::string(rng() % 2, 'H');
      dirs.write_data(date_filename(convert_to_string(m, d, y)) + a + ".dly", letters);
    }
    dirs.write_data("1_05_03_acme.dly", "K");
    dirs.write_data("01_5_03_acme.dly", "K");
    dirs.write_data("1_5_3_acme.dly", "K");
    dirs.write_data("1_5_03_acme.log", "K");
    dirs.write_data("1_5_03_acme.dly.lck", "");
    // Now with the directory changing between walks, now with it settled
    // for longer than a second (its listing can then be trusted). The
    // summaries are written by the first walks: settle it after them.
    if (round % 2 == 1) {
      for (const auto& a : accounts) backward_day_walk(a, "12/31/04", "ERROR");
      ASSERT_TRUE(logfix::age_path(dirs.data(), 30));
    }
    for (int walk = 0; walk < 60; ++walk) {
      std::string newest = random_date(rng), oldest = random_date(rng);
      if (walk % 3 == 0) oldest = decrement_date(decrement_date(newest));  // short walks probe
      for (const auto& a : accounts) {
        DayWalk expected = literal_walk(a, newest, oldest);
        for (const auto& [name, walk_of] : WALKS) {
          DayWalk got = walk_of(a, newest, oldest);
          EXPECT_EQ(got.displays, expected.displays) << name << " " << a << " " << newest << " .. " << oldest;
          EXPECT_EQ(got.clicks, expected.clicks) << name << " " << a << " " << newest << " .. " << oldest;
          EXPECT_EQ(days_of(got), days_of(expected)) << name << " " << a << " " << newest << " .. " << oldest;
        }
      }
    }
  }
}

// The listing of the day logs. (The readers' walk takes these closed days
// from the summaries, which only the days' closing adds to.)
TEST_F(Logs, WalkSeesLogsCreatedAfterAnEarlierWalk) {
  // A settled directory is listed once and the listing reused; a log that
  // appears later must still be counted.
  for (int d = 1; d <= 20; ++d) dirs.write_data(date_filename(convert_to_string(6, d, 2002)) + "acme.dly", "B");
  ASSERT_TRUE(logfix::age_path(dirs.data(), 30));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(backward_day_walk_of_logs("acme", "6/31/02", "ERROR").displays, 20);
  dirs.write_data("5_3_98_acme.dly", "BB");
  EXPECT_EQ(backward_day_walk_of_logs("acme", "6/31/02", "ERROR").displays, 22);
  std::filesystem::remove(path("6_3_02_acme.dly"));
  EXPECT_EQ(backward_day_walk_of_logs("acme", "6/31/02", "ERROR").displays, 21);
}

TEST_F(Logs, WalkSeesLogsCreatedInTheSameClockTick) {
  // A log created right after a listing may leave the directory's
  // modification time as it was; such a listing must not be reused.
  long long expected = 0;
  for (int i = 1; i <= 60; ++i) {
    dirs.write_data(date_filename(convert_to_string(1 + i % 12, 1 + i % 28, 1998 + i / 12)) + "acme.dly", "B");
    ++expected;
    EXPECT_EQ(backward_day_walk_of_logs("acme", "12/31/05", "ERROR").displays, expected) << i;
  }
}

}  // namespace
