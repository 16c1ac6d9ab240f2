// Account limit monitoring: end dates, display and click limits, and what
// the check says when a list cannot be rewritten.
#include <gtest/gtest.h>

#include "log_fixture.h"
#include "list_writers.h"

#include <csignal>
#include <sys/wait.h>

namespace {

using logfix::slurp;

class Limits : public ::testing::Test {
 protected:
  void SetUp() override {
    dirs.write_data("quengrp.dat", "sports\n");
    put_in_rotations();
  }
  void put_in_rotations() {
    dirs.write_data("defaultgp.grp", "acme\nbob\n");
    dirs.write_data("sports.grp", "acme\nacme\nbob\n");
  }
  // Line 1 maximum displays, 2 maximum clicks, 3 start date, 4 end date.
  void record(const std::string& max_displays, const std::string& max_clicks, const std::string& start,
              const std::string& end) {
    dirs.write_data("acme.inf", max_displays + "\n" + max_clicks + "\n" + start + "\n" + end +
                                    "\n468\n60\n\n0\n_top\n\n\n\n\n\n\n");
  }
  void log(const std::string& date, long long displays, long long clicks) {
    dirs.write_data(date_filename(date) + "acme.dly",
                    compact_log_text(LogCounts{displays, clicks}));
  }
  bool in_rotations() const {
    return is_in_file("acme", dirs.data() + "defaultgp.grp") || is_in_file("acme", dirs.data() + "sports.grp");
  }
  bool taken_out() const {
    return !is_in_file("acme", dirs.data() + "defaultgp.grp") && !is_in_file("acme", dirs.data() + "sports.grp") &&
           is_in_file("bob", dirs.data() + "sports.grp");
  }
  // The check as the image and click programs run it, with the record read.
  Status check(const std::string& name) const { return monitor_displays(name, read_account_record(dirs.data(), name)); }
  testenv::TempDirs dirs;
  logfix::Today today{2003, 1, 22};
};

TEST_F(Limits, EndDate) {
  const struct {
    int y, m, d;
    const char* end;
    bool expired;
  } cases[] = {
      {2003, 1, 22, "1/22/03", true},   // the end date itself is out
      {2003, 1, 21, "1/22/03", false},
      {2000, 1, 1, "12/31/99", true},   // 2000 comes after 1999
      {1999, 12, 31, "1/1/00", false},
      {2003, 1, 21, "1/05/03", true},
      {2003, 1, 21, "ERROR", true},     // an unreadable end date has passed
      {2003, 1, 21, "", true},          // so has an empty one (the accounts table says "ended")
      {2003, 1, 21, "soon", true},
  };
  for (const auto& c : cases) {
    put_in_rotations();
    today.set(c.y, c.m, c.d);
    record("N/A", "N/A", "1/1/97", c.end);
    EXPECT_EQ(check("acme").changed(), c.expired) << c.end;
    EXPECT_EQ(taken_out(), c.expired) << c.end;
    EXPECT_EQ(in_rotations(), !c.expired) << c.end;
  }
}

TEST_F(Limits, CountsAgainstLimits) {
  const struct {
    const char *max_displays, *max_clicks, *start;
    long long displays, clicks;  // on 1/10/03
    bool removed;
  } cases[] = {
      {"1000", "N/A", "1/1/03", 999, 0, false},   // below the limit the account stays
      {"1000", "N/A", "1/1/03", 1000, 0, true},   // the count that reaches it takes it out
      {"1000", "N/A", "1/1/03", 1001, 0, true},
      {"1000", "", "1/1/03", 1001, 0, true},
      {"0", "N/A", "1/1/03", 999999, 0, false},   // 0 is no limit, but the walk runs
      {"N/A", "N/A", "1/1/03", 999999, 999999, false},
      {"", " 5", "1/1/03", 999999, 999999, false},  // blank lines are no limits
      {"N/A", "50", "1/1/03", 0, 49, false},
      {"N/A", "50", "1/1/03", 0, 50, true},
      {"1000", "50", "1/11/03", 5000, 500, false},  // before the start date
      {"1000", "50", "1/10/03", 5000, 0, true},
      {"1000 displays", "N/A", "1/1/03", 1001, 0, true},  // the number at the start of the line
      {"ERROR", "ERROR", "1/1/03", 999999, 999999, false},
  };
  for (const auto& c : cases) {
    put_in_rotations();
    // Each case rewrites a closed day's log by hand; the account's summary
    // of closed days goes with it, as it must after any such edit.
    std::filesystem::remove(dirs.data() + "1_10_03_acme.dly");
    std::filesystem::remove(summary_file(data_directory(), "acme"));
    record(c.max_displays, c.max_clicks, c.start, "12/31/05");
    log("1/10/03", c.displays, c.clicks);
    const Status checked = check("acme");
    EXPECT_TRUE(checked.ok()) << checked.reason();
    EXPECT_EQ(checked.changed(), c.removed) << c.max_displays << "/" << c.max_clicks << " " << c.displays;
    EXPECT_EQ(taken_out(), c.removed) << c.max_displays << "/" << c.max_clicks << " " << c.displays;
  }
}

TEST_F(Limits, TheWalkCoversTheWholeRun) {
  // Clicks over two months since the start date, days of the current month
  // still to come included.
  record("N/A", "50", "12/20/02", "12/31/05");
  log("12/20/02", 0, 20);
  log("12/19/02", 0, 900);  // before the start date
  log("1/3/03", 0, 20);
  EXPECT_EQ(check("acme").code(), Status::Code::unchanged);
  // A front end whose clock is ahead counts clicks on the last day of the
  // month, after this one's summary was written.
  today.set(2003, 1, 31);
  for (int i = 0; i < 11; ++i) record_click("acme");
  today.set(2003, 1, 22);
  EXPECT_EQ(check("acme").code(), Status::Code::done);
  EXPECT_TRUE(taken_out());
}

TEST_F(Limits, StartDates) {
  const struct {
    const char* start;
    bool removed;
  } cases[] = {
      {"1/31/03", false},  // day 31 of this month: only that day counts
      {"1/05/03", false},  // today's form still stops the walk on that day
      {"ERROR", true},     // no start date: every log back to 1997
      {"", true},
      {"2/1/03", false},   // not started yet: nothing counts
  };
  log("1/31/03", 5, 0);
  log("1/4/03", 600, 0);
  log("6/1/98", 600, 0);
  for (const auto& c : cases) {
    put_in_rotations();
    record("1000", "N/A", c.start, "12/31/05");
    EXPECT_EQ(check("acme").changed(), c.removed) << c.start;
    EXPECT_EQ(taken_out(), c.removed) << c.start;
  }
}

TEST_F(Limits, MissingRecordLeavesTheRotations) {
  EXPECT_EQ(check("acme").code(), Status::Code::done);
  EXPECT_TRUE(taken_out());
}

TEST_F(Limits, AListThatCannotBeRewrittenIsReported) {
  // A writer holds the lock of the sports group for longer than anyone
  // waits: the expired account leaves the default group, stays in sports,
  // and the check says why instead of reading as nothing to do.
  record("N/A", "N/A", "1/1/97", "1/1/03");
  const std::string sports = dirs.data() + "sports.grp";
  const pid_t holder = listwriters::hold_lock_in_child(sports);
  ASSERT_GT(holder, 0);
  const Status checked = check("acme");
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  EXPECT_TRUE(checked.is_busy());
  EXPECT_EQ(checked.reason(), "the lock of " + sports + " stayed busy for 5000 ms");
  EXPECT_FALSE(is_in_file("acme", dirs.data() + "defaultgp.grp"));
  EXPECT_TRUE(is_in_file("acme", sports));
}

TEST_F(Limits, NamesThatAreNoAccountChangeNothing) {
  dirs.write_data("defaultgp.grp", "a/b\n../x\n");
  for (const char* name : {"a/b", "../x", ""}) {
    EXPECT_EQ(monitor_displays(name, std::nullopt).code(), Status::Code::unchanged) << name;
  }
  EXPECT_EQ(slurp(dirs.data() + "defaultgp.grp"), "a/b\n../x\n");
}

}  // namespace
