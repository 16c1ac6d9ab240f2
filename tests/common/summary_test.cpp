// The summaries of closed days: what they hold, where the walk takes days
// from them and where from the logs, what happens to a damaged, outdated or
// unwritable one, and every figure of the walk, the limit check and the log
// reset against the literal walk under random histories.
#include <gtest/gtest.h>

#include "erase_logs.h"
#include "literal_walk.h"
#include "log_fixture.h"

#include <random>
#include <sys/stat.h>

namespace {

using literal::days_of;
using literal::literal_walk;
using logfix::slurp;

class Summaries : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return dirs.data() + name; }
  void log(const std::string& account, const std::string& date, long long displays, long long clicks) {
    dirs.write_data(date_filename(date) + account + ".dly", compact_log_text(LogCounts{displays, clicks}));
  }
  void append(const std::string& account, const std::string& date, const std::string& letters) {
    append_under_lock(day_log_file(data_directory(), date, account), letters);
  }
  std::string summary(const std::string& account) const { return slurp(summary_file(data_directory(), account)); }
  // The walk of the readers, checked against the literal walk on the spot.
  DayWalk walk(const std::string& account, const std::string& newest, const std::string& oldest) {
    DayWalk got = backward_day_walk(account, newest, oldest);
    DayWalk expected = literal_walk(account, newest, oldest);
    EXPECT_EQ(got.displays, expected.displays) << account << " " << newest << " .. " << oldest;
    EXPECT_EQ(got.clicks, expected.clicks) << account << " " << newest << " .. " << oldest;
    EXPECT_EQ(days_of(got), days_of(expected)) << account << " " << newest << " .. " << oldest;
    return got;
  }
  testenv::TempDirs dirs;
  logfix::Today today{2003, 1, 22};
};

TEST_F(Summaries, HoldEveryClosedDayWithALogAndNothingElse) {
  log("acme", "1/3/03", 5, 1);
  log("acme", "1/10/03", 0, 0);  // a log without letters is a day with a log
  log("acme", "1/20/03", 7, 0);  // the last closed day
  log("acme", "2/30/02", 1, 0);  // a day only the 31-day calendar has
  log("acme", "12/31/96", 100, 0);  // before 1997: never counted
  log("acme", "1/21/03", 10, 0);  // yesterday
  log("acme", "1/22/03", 20, 0);  // today
  log("acme", "1/25/03", 40, 0);  // a day still to come
  log("bob", "1/3/03", 1000, 0);
  EXPECT_EQ(walk("acme", "1/31/03", "ERROR").displays, 83);
  EXPECT_EQ(summary("acme"),
            "closed days before 2003-01-21\n"
            "2002-02-30 1 0\n"
            "2003-01-03 5 1\n"
            "2003-01-10 0 0\n"
            "2003-01-20 7 0\n"
            "end 4 13 1\n"
            "later logs after 2003-01-22 through 2003-02-22: 2003-01-25\n");

  // Yesterday, today and later days are read from their logs: a request
  // that began before midnight may still count on yesterday.
  append("acme", "1/21/03", "B");
  append("acme", "1/22/03", "BC");
  append("acme", "1/25/03", "B");
  const std::string written = summary("acme");
  EXPECT_EQ(walk("acme", "1/31/03", "1/1/03").displays, 85);
  EXPECT_EQ(summary("acme"), written);

  // The next day closes yesterday: the first reader notes it below the
  // summary with the day its horizon moved on to (no log there).
  today.set(2003, 1, 23);
  EXPECT_EQ(walk("acme", "1/31/03", "1/1/03").displays, 85);
  EXPECT_EQ(summary("acme"), written + "on 2003-01-23 closed 2003-01-21 11 0\n");

  // Written whole again, the summary holds that day as one of its lines.
  std::filesystem::remove(summary_file(data_directory(), "acme"));
  EXPECT_EQ(walk("acme", "1/31/03", "1/1/03").displays, 85);
  EXPECT_EQ(summary("acme"),
            "closed days before 2003-01-22\n"
            "2002-02-30 1 0\n"
            "2003-01-03 5 1\n"
            "2003-01-10 0 0\n"
            "2003-01-20 7 0\n"
            "2003-01-21 11 0\n"
            "end 5 24 1\n"
            "later logs after 2003-01-23 through 2003-02-23: 2003-01-25\n");

  // Day after day of notes: after some forty the next reader writes the
  // summary whole, so it never grows by more than that.
  for (int m = 2; m <= 3; ++m) {
    for (int d = 1; d <= 28; ++d) {
      today.set(2003, m, d);
      EXPECT_EQ(walk("acme", convert_to_string(m, 31, 2003), "1/1/03").displays, 85);
      const std::string text = summary("acme");
      std::size_t notes = 0;
      for (std::size_t at = text.find("\non "); at != std::string::npos; at = text.find("\non ", at + 1)) ++notes;
      EXPECT_LE(notes, 40u) << m << "/" << d;
    }
  }
  EXPECT_TRUE(summary("acme").starts_with("closed days before 2003-03-")) << summary("acme");
}

TEST_F(Summaries, LaterDaysWithLogsAreKnownWithoutLookingForThem) {
  log("acme", "1/3/03", 5, 0);
  log("acme", "1/27/03", 2, 0);  // made before the summary: found when it is written
  EXPECT_EQ(walk("acme", "1/31/03", "ERROR").displays, 7);
  const std::string written = summary("acme");
  EXPECT_TRUE(written.ends_with("end 1 5 0\nlater logs after 2003-01-22 through 2003-02-22: 2003-01-27\n")) << written;

  // Front ends whose clocks are ahead count on days still to come: each
  // first letter of such a day notes the new log below the summary, and
  // every reader counts it at once.
  today.set(2003, 1, 24);
  record_display("acme");
  record_display("acme");
  today.set(2003, 1, 31);
  record_click("acme");
  today.set(2003, 1, 22);
  EXPECT_EQ(summary("acme"), written + "created 2003-01-24\ncreated 2003-01-31\n");
  const DayWalk w = walk("acme", "1/31/03", "ERROR");
  EXPECT_EQ(w.displays, 9);
  EXPECT_EQ(w.clicks, 1);

  // A log made by hand for a day to come is not looked for: like any hand
  // edit of the logs, it needs the summary removed (docs/data-files.md).
  log("acme", "1/29/03", 100, 0);
  EXPECT_EQ(backward_day_walk("acme", "1/31/03", "ERROR").displays, 9);
  std::filesystem::remove(summary_file(data_directory(), "acme"));
  EXPECT_EQ(walk("acme", "1/31/03", "ERROR").displays, 109);

  // The next day's note carries the later days on.
  today.set(2003, 1, 23);
  EXPECT_EQ(walk("acme", "1/31/03", "ERROR").displays, 109);
  EXPECT_TRUE(summary("acme").ends_with("later logs after 2003-01-22 through 2003-02-22: 2003-01-24 2003-01-27 "
                                        "2003-01-29 2003-01-31\non 2003-01-23\n"))
      << summary("acme");
}

TEST_F(Summaries, ASummaryOfTheOlderFormIsKeptAndCompleted) {
  // As an older version wrote it: no line of later days. Its closed days
  // are taken as they stand (the log of 1/3 is gone, its count stays),
  // and the later days are looked up once.
  dirs.write_data("acme.sum", "closed days before 2003-01-21\n2003-01-03 5 0\nend 1 5 0\n");
  log("acme", "1/30/03", 4, 0);
  EXPECT_EQ(backward_day_walk("acme", "1/31/03", "ERROR").displays, 9);
  EXPECT_EQ(summary("acme"),
            "closed days before 2003-01-21\n2003-01-03 5 0\nend 1 5 0\nlater logs after 2003-01-22 through 2003-02-22: 2003-01-30\n");
}

TEST_F(Summaries, YesterdayIsTheDayBeforeInTheRealCalendar) {
  const struct {
    int y, m, d;          // today
    int ym, yd;           // yesterday's month and day, in the year `covered` names
    const char* covered;  // the first day the summary does not cover
  } cases[] = {
      {2003, 3, 1, 2, 28, "2003-02-28"},
      {2004, 3, 1, 2, 29, "2004-02-29"},
      {2003, 1, 1, 12, 31, "2002-12-31"},
      {2003, 5, 1, 4, 30, "2003-04-30"},
      {2003, 5, 2, 5, 1, "2003-05-01"},
  };
  // Days only the 31-day calendar has: after yesterday on 1 March 2003.
  // The cases also set the clock back (2004, then 2003): what a listing
  // taken under the later clock took for closed is not trusted then.
  log("acme", "2/29/03", 3, 0);
  log("acme", "2/31/03", 4, 0);
  for (const auto& c : cases) {
    today.set(c.y, c.m, c.d);
    const std::string newest = convert_to_string(c.m, 31, c.y);
    // Each case writes its summary whole (a day's note would leave the
    // header as it was).
    std::filesystem::remove(summary_file(data_directory(), "acme"));
    walk("acme", newest, "ERROR");
    EXPECT_TRUE(summary("acme").starts_with(std::string("closed days before ") + c.covered + "\n")) << summary("acme");
    // Yesterday's log may still grow.
    append("acme", convert_to_string(c.ym, c.yd, c.m == 1 ? c.y - 1 : c.y), "TT");
    walk("acme", newest, "ERROR");
  }
}

TEST_F(Summaries, DamagedSummariesAreRebuiltWhole) {
  log("acme", "1/3/03", 5, 1);
  log("acme", "1/10/03", 12, 3);
  log("acme", "12/5/02", 9, 0);
  walk("acme", "1/31/03", "ERROR");
  const std::string good = summary("acme");
  ASSERT_EQ(good,
            "closed days before 2003-01-21\n2002-12-05 9 0\n2003-01-03 5 1\n2003-01-10 12 3\nend 3 26 4\n"
            "later logs after 2003-01-22 through 2003-02-22:\n");
  std::vector<std::pair<std::string, std::string>> damaged = {
      {"a trailer with another count", "closed days before 2003-01-21\n2002-12-05 9 0\n2003-01-03 5 1\nend 3 14 1\n"},
      {"a line that disagrees with the sums", "closed days before 2003-01-21\n2002-12-05 9 0\n2003-01-03 6 1\n2003-01-10 12 3\nend 3 26 4\n"},
      {"days out of order", "closed days before 2003-01-21\n2003-01-03 5 1\n2002-12-05 9 0\n2003-01-10 12 3\nend 3 26 4\n"},
      {"a day it does not cover", "closed days before 2003-01-10\n2002-12-05 9 0\n2003-01-03 5 1\n2003-01-10 12 3\nend 3 26 4\n"},
      {"a day before 1997", "closed days before 2003-01-21\n1996-12-05 9 0\n2003-01-03 5 1\n2003-01-10 12 3\nend 3 26 4\n"},
      {"no calendar day", "closed days before 2003-13-21\n2002-12-05 9 0\n2003-01-03 5 1\n2003-01-10 12 3\nend 3 26 4\n"},
      {"text after the trailer", good + "2003-01-11 1 0\n"},
      {"a negative figure", "closed days before 2003-01-21\n2002-12-05 9 0\n2003-01-03 -5 1\n2003-01-10 12 3\nend 3 16 4\n"},
      {"another header", "summary before 2003-01-21\n2002-12-05 9 0\n2003-01-03 5 1\n2003-01-10 12 3\nend 3 26 4\n"},
  };
  // Cut short anywhere, as by a full disk under a writer that did not
  // check, or by a hand copy.
  for (std::size_t n = 0; n < good.size(); ++n) damaged.emplace_back("cut at " + std::to_string(n), good.substr(0, n));
  for (const auto& [what, text] : damaged) {
    dirs.write_data("acme.sum", text);
    EXPECT_EQ(walk("acme", "1/31/03", "1/1/97").displays, 26) << what;
    EXPECT_EQ(summary("acme"), good) << what;
  }
}

TEST_F(Summaries, ASummaryAheadOfTheClockIsCutBack) {
  log("acme", "1/5/03", 5, 0);
  log("acme", "1/12/03", 7, 0);
  log("acme", "1/20/03", 11, 0);
  walk("acme", "1/31/03", "ERROR");
  // The clock was ahead when it was written and is set back: the days open
  // again are dropped, so that their logs are read again once they close.
  today.set(2003, 1, 10);
  EXPECT_EQ(walk("acme", "1/31/03", "ERROR").displays, 23);
  EXPECT_EQ(summary("acme"), "closed days before 2003-01-09\n2003-01-05 5 0\nend 1 5 0\n"
                             "later logs after 2003-01-10 through 2003-02-10: 2003-01-12 2003-01-20\n");
  append("acme", "1/10/03", "BB");
  append("acme", "1/12/03", "B");
  today.set(2003, 1, 22);
  EXPECT_EQ(walk("acme", "1/31/03", "ERROR").displays, 26);
  EXPECT_EQ(summary("acme"), "closed days before 2003-01-09\n2003-01-05 5 0\nend 1 5 0\n"
                             "later logs after 2003-01-10 through 2003-02-10: 2003-01-12 2003-01-20\n"
                             "on 2003-01-22 closed 2003-01-10 2 0 closed 2003-01-12 8 0 closed 2003-01-20 11 0\n");
}

TEST_F(Summaries, UnwritableSummaryLeavesTheFiguresRightAndSaysSo) {
  log("acme", "1/3/03", 5, 1);
  log("acme", "1/21/03", 7, 0);
  // A directory where the summary should be: it can be neither read nor
  // replaced, whoever runs the test.
  std::filesystem::create_directory(path("acme.sum"));
  testing::internal::CaptureStderr();
  EXPECT_EQ(walk("acme", "1/31/03", "ERROR").displays, 12);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find(path("acme.sum") + ": the summary of closed days could not be written"), std::string::npos) << err;

  // The reset erases the logs all the same.
  dirs.write_data("date_str.dat", "1/1/03\nNONE\n");
  testing::internal::CaptureStderr();
  erase_logs("acme");
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(std::filesystem::exists(path("1_3_03_acme.dly")));
  EXPECT_FALSE(std::filesystem::exists(path("1_21_03_acme.dly")));
  EXPECT_EQ(walk("acme", "1/31/03", "ERROR").displays, 0);
}

TEST_F(Summaries, ResetRemovesTheErasedDaysFromTheSummary) {
  const std::string NO_LATER_LOGS = "later logs after 2003-01-22 through 2003-02-22:\n";
  const struct {
    const char* first_day;  // date_str.dat line 1
    std::string kept;       // the summary afterwards
  } cases[] = {
      {"1/5/03", "closed days before 2003-01-21\n2002-12-20 3 0\n2003-01-04 4 0\nend 2 7 0\n" + NO_LATER_LOGS},
      {"1/05/03", "closed days before 2003-01-21\n2002-12-20 3 0\n2003-01-04 4 0\nend 2 7 0\n" + NO_LATER_LOGS},
      {"ERROR", "closed days before 2003-01-21\nend 0 0 0\n" + NO_LATER_LOGS},
      {"2/1/03", "closed days before 2003-01-21\n2002-12-20 3 0\n2003-01-04 4 0\n2003-01-05 5 0\n2003-01-20 6 0\n"
                 "end 4 18 0\n" + NO_LATER_LOGS},
  };
  // An account for each case, its logs written before any walk lists the
  // directory (a listing is trusted for the days closed when it was taken).
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string a = "acct" + std::to_string(i);
    log(a, "12/20/02", 3, 0);
    log(a, "1/4/03", 4, 0);
    log(a, "1/5/03", 5, 0);
    log(a, "1/20/03", 6, 0);
    log(a, "1/21/03", 1, 0);
    log(a, "1/22/03", 1, 0);
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    const std::string a = "acct" + std::to_string(i);
    walk(a, "1/31/03", "ERROR");
    dirs.write_data("date_str.dat", std::string(c.first_day) + "\nNONE\n");
    erase_logs(a);
    EXPECT_EQ(summary(a), c.kept) << c.first_day;
    walk(a, "1/31/03", "ERROR");
    EXPECT_FALSE(std::filesystem::exists(path("1_22_03_" + a + ".dly"))) << c.first_day;
  }
  // Without a summary the reset makes none.
  erase_logs("acme");
  EXPECT_FALSE(std::filesystem::exists(summary_file(data_directory(), "acme")));
}

// ---------------------------------------------------------------------------
// Random histories
// ---------------------------------------------------------------------------

// A date around `around` (a year), in either stored form, now and then a
// text that is no date, or a day only the 31-day calendar has.
std::string random_day_text(std::mt19937& rng, int around) {
  static const char* odd[] = {"ERROR", "", "NONE", "13/5/03", "0/0/00", "2/30/01", "1/1/96", " 1/ 5/ 01"};
  std::uniform_int_distribution<int> pick(0, 19);
  if (pick(rng) == 0) return odd[std::uniform_int_distribution<int>(0, std::size(odd) - 1)(rng)];
  int y = std::uniform_int_distribution<int>(std::max(1996, around - 4), around + 1)(rng);
  int m = std::uniform_int_distribution<int>(1, 12)(rng);
  int d = std::uniform_int_distribution<int>(1, 31)(rng);
  char buf[32];
  std::snprintf(buf, sizeof buf, pick(rng) < 8 ? "%d/%02d/%02d" : "%d/%d/%02d", m, d, y % 100);
  return buf;
}

std::string random_letters(std::mt19937& rng) {
  static const char* pieces[] = {"B", "T", "H", "C", "t", "\n", "x", "K", "BBBB", "CC"};
  std::string s;
  for (int n = static_cast<int>(rng() % 6); n > 0; --n) s += pieces[rng() % std::size(pieces)];
  return s;
}

struct Clock {
  int year, month, day;
  std::string text() const { return convert_to_string(month, day, year); }
};

Clock days_later(const Clock& c, int days) {
  std::tm tm{};
  tm.tm_year = c.year - 1900;
  tm.tm_mon = c.month - 1;
  tm.tm_mday = c.day + days;
  tm.tm_hour = 12;
  timegm(&tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

TEST_F(Summaries, EveryFigureEqualsTheLiteralWalks) {
  std::mt19937 rng(20030122);
  const std::vector<std::string> accounts = {"acme", "bob", "c_1", "blank"};
  Clock now{2001, 3, 10};
  today.set(now.year, now.month, now.day);
  // Several years of history up to today, and a few logs ahead of it.
  for (const auto& a : accounts) {
    for (int i = 0; i < 160; ++i) {
      Clock d = days_later(now, -static_cast<int>(rng() % 1600));
      dirs.write_data(date_filename(d.text()) + a + ".dly", random_letters(rng));
    }
    dirs.write_data(date_filename(days_later(now, 5).text()) + a + ".dly", "TT");
    dirs.write_data(date_filename("2/30/00") + a + ".dly", "B");
  }
  dirs.write_data("defaultgp.grp", "");
  for (int step = 0; step < 700; ++step) {
    const std::string& a = accounts[rng() % accounts.size()];
    SCOPED_TRACE("step " + std::to_string(step) + " on " + now.text() + ", " + a);
    switch (rng() % 13) {
      case 0: {  // time passes
        now = days_later(now, rng() % 4 == 0 ? static_cast<int>(rng() % 40) : 1);
        today.set(now.year, now.month, now.day);
        break;
      }
      case 9: {  // a front end whose clock is ahead counts on a day still to come
        const Clock ahead = days_later(now, 1 + static_cast<int>(rng() % 40));
        today.set(ahead.year, ahead.month, ahead.day);
        for (int n = static_cast<int>(rng() % 3); n >= 0; --n) rng() % 2 ? record_display(a) : record_click(a);
        today.set(now.year, now.month, now.day);
        break;
      }
      case 8:  // a request that read the date before midnight counts on yesterday
        append(a, days_later(now, -1).text(), rng() % 2 ? "B" : "C");
        break;
      case 1:
      case 2:  // displays and clicks of today
        for (int n = static_cast<int>(rng() % 5); n >= 0; --n) rng() % 3 ? record_display(a) : record_click(a);
        break;
      case 3: {  // the log reset, with a period that starts anywhere
        dirs.write_data("date_str.dat", random_day_text(rng, now.year) + "\nNONE\n");
        erase_logs(a);
        break;
      }
      case 4: {  // any log compacted
        Clock d = days_later(now, -static_cast<int>(rng() % 400));
        compress_daily_log(day_log_file(data_directory(), d.text(), a));
        break;
      }
      case 5:
        std::filesystem::remove(summary_file(data_directory(), a));
        break;
      case 6: {  // a summary written up to an earlier day, or cut short
        if (rng() % 2) {
          const Clock earlier = days_later(now, -1 - static_cast<int>(rng() % 90));
          today.set(earlier.year, earlier.month, earlier.day);
          walk(a, earlier.text(), "ERROR");
          today.set(now.year, now.month, now.day);
        } else if (auto text = read_whole_file(summary_file(data_directory(), a)); text && !text->empty()) {
          dirs.write_data(a + ".sum", text->substr(0, rng() % text->size()));
        }
        break;
      }
      case 7: {  // the limit check over the whole run
        const std::string start = random_day_text(rng, now.year);
        const DayWalk expected =
            literal_walk(a, convert_to_string(now.month, 31, now.year), start);
        const long long display_limit = rng() % 3 ? std::max(0LL, expected.displays - 1 + static_cast<long long>(rng() % 3)) : 0;
        const long long click_limit = rng() % 2 ? std::max(0LL, expected.clicks - 1 + static_cast<long long>(rng() % 3)) : 0;
        dirs.write_data(a + ".inf", std::to_string(display_limit) + "\n" + std::to_string(click_limit) + "\n" + start +
                                        "\n12/31/30\n");
        dirs.write_data("defaultgp.grp", a + "\n");
        // A count that has reached its limit takes the account out.
        const bool over = (display_limit && expected.displays >= display_limit) || (click_limit && expected.clicks >= click_limit);
        EXPECT_EQ(monitor_displays(a, read_account_record(dirs.data(), a)).changed(), over) << start << " " << display_limit << "/" << click_limit;
        EXPECT_EQ(is_in_file(a, path("defaultgp.grp")), over ? 0 : 1);
        break;
      }
      default: {  // a period of the accounts table or the statistics page
        std::string newest = random_day_text(rng, now.year), oldest = random_day_text(rng, now.year);
        if (rng() % 3 == 0) newest = convert_to_string(now.month, 31, now.year);
        if (rng() % 4 == 0) {  // a month day by day
          const int m = 1 + static_cast<int>(rng() % 12), y = now.year - static_cast<int>(rng() % 3);
          newest = convert_to_string(m, 31, y);
          oldest = convert_to_string(m, 1, y);
        }
        walk(a, newest, oldest);
      }
    }
  }
}

}  // namespace
