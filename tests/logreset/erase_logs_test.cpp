// The day walk of the log reset, on fixed dates.
#include <gtest/gtest.h>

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
#include "erase_logs.h"
#include "test_env.h"

#include <filesystem>
#include <set>

namespace {

namespace fs = std::filesystem;

class EraseLogs : public ::testing::Test {
 protected:
  // The case tables below are worked out for this date, so changing it means changing their
  // expected file names too.
  testenv::Today today{2003, 1, 22};
  void write(const std::string& name, const std::string& text = "B") { dirs.write_data(name, text); }
  std::set<std::string> files() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dirs.data())) names.insert(e.path().filename().string());
    return names;
  }
  testenv::TempDirs dirs;
};

// Each case lays out the same day logs, resets "acme" and checks where the erased days end. The
// forms with a leading zero must give the same boundary as the plain date, which a comparison of
// the date texts would miss.
TEST_F(EraseLogs, StopsAtThePeriodsFirstDayByValue) {
  const struct {
    const char* first_day;  // date_str.dat line 1
    const char* kept_newest;  // the newest day log that stays
    const char* erased_oldest;  // the oldest day log that goes
  } cases[] = {
      {"1/15/03", "1_14_03_", "1_15_03_"},
      {"1/05/03", "1_4_03_", "1_5_03_"},  // the leading-zero form setup writes
      {"01/5/03", "1_4_03_", "1_5_03_"},
      {"1/22/03", "1_21_03_", "1_22_03_"},  // today: nothing before it goes
      {"2/1/03", "1_21_03_", "1_22_03_"},   // a period that starts later
      {"12/31/02", "12_30_02_", "12_31_02_"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first_day);
    write("date_str.dat", std::string(c.first_day) + "\nNONE\n");
    write("acme.log", "MK");
    // Kept from newest to oldest, because the last loop of the case finds the boundary by position
    // in this list.
    const char* days[] = {"1_22_03_", "1_21_03_", "1_15_03_", "1_14_03_", "1_5_03_", "1_4_03_",
                          "12_31_02_", "12_30_02_", "1_1_96_"};
    // Written anew for each case, since the case before erased part of them.
    for (const char* d : days) write(std::string(d) + "acme.dly");
    // Lies inside the period in several cases, but belongs to another account, so it must stay.
    write("1_20_03_other.dly");
    EXPECT_EQ(erase_logs("acme"), 0);
    auto left = files();
    EXPECT_FALSE(left.count("acme.log"));
    EXPECT_TRUE(left.count(std::string(c.kept_newest) + "acme.dly"));
    EXPECT_FALSE(left.count(std::string(c.erased_oldest) + "acme.dly"));
    EXPECT_FALSE(left.count("1_22_03_acme.dly"));  // today always goes
    EXPECT_TRUE(left.count("1_1_96_acme.dly"));
    EXPECT_TRUE(left.count("1_20_03_other.dly"));
    // Every day between is gone, every older one stays.
    bool in_period = true;
    for (const char* d : days) {
      // The flag drops before the check, so the newest kept day already counts as kept. For
      // 1/15/03 the logs of 1/22, 1/21 and 1/15 must be gone, and those from 1/14 back must stay.
      if (std::string(d) == c.kept_newest) in_period = false;
      EXPECT_EQ(left.count(std::string(d) + "acme.dly"), in_period ? 0u : 1u) << d;
    }
  }
}

TEST_F(EraseLogs, WithoutAReadableFirstDayTheWalkEndsAt1996) {
  // A null entry stands for a missing file. The others are an empty file, an error text, plain
  // garbage, a month past 12 and a year of four digits; all must act like no first day at all.
  const char* const unreadable[] = {nullptr, "", "ERROR\n", "garbage\n", "13/1/03\n", "1/5/2003\n"};
  for (const char* date_str : unreadable) {
    SCOPED_TRACE(date_str ? date_str : "no date_str.dat");
    // Clears the file of the round before, so that a null entry really runs without one. Removing
    // a file that does not exist is no error here.
    fs::remove(dirs.data() + "date_str.dat");
    if (date_str) write("date_str.dat", date_str);
    // The last two lie on either side of the end of the walk: 1/1/96 is the oldest day erased and
    // 12/31/95 the first one left alone.
    for (const char* d : {"1_22_03_", "2_30_99_", "1_1_96_", "12_31_95_"}) write(std::string(d) + "acme.dly");
    erase_logs("acme");
    auto left = files();
    EXPECT_FALSE(left.count("1_22_03_acme.dly"));
    EXPECT_FALSE(left.count("2_30_99_acme.dly"));  // a day of the 31-day calendar
    EXPECT_FALSE(left.count("1_1_96_acme.dly"));
    EXPECT_TRUE(left.count("12_31_95_acme.dly"));
  }
}

}  // namespace
