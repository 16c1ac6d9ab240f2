// The per-visitor cap: its file, the cookie's round trip and what a
// forged or stale cookie can do.
#include <gtest/gtest.h>

#include "test_env.h"
#include "visitor_cap.h"

namespace {

// The fixed times keep these tests independent of the clock. MIDNIGHT is no real midnight: NOW is
// 06:13:20 UTC, and MIDNIGHT is just the lapse time the tests hand in, one hour later. CookieLine
// relies on that hour for its Max-Age of 3600.
constexpr std::time_t NOW = 1718000000;
constexpr std::time_t MIDNIGHT = NOW + 3600;

TEST(VisitorCap, CapLines) {
  struct Case {
    std::string line;
    std::optional<long long> cap;
  };
  // A cap is a whole number from 1 to 999999 with nothing around it. Zero, a seventh digit, a sign
  // or a trailing space gives no cap at all, not a cap of 0.
  const Case cases[] = {
      {"3", 3}, {"999999", 999999}, {"", std::nullopt}, {"0", std::nullopt}, {"1000000", std::nullopt},
      {"-2", std::nullopt}, {"3 ", std::nullopt}, {"NONE", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_display_cap(c.line), c.cap) << "line '" << c.line << "'";
}

TEST(VisitorCap, CookieRoundTripKeepsNamesThatNeedEscaping) {
  VisitorCounts counts;
  // These names hold the characters that would break the cookie if written raw: the space, the
  // semicolon, the comma, and the percent sign that begins an escape.
  for (const std::string name : {"Shoes", "a b;c=d", "50%", "caf\xc3\xa9", "x,y"}) {
    counts = with_one_more(counts, name, NOW, MIDNIGHT);
  }
  // A second display of the first name raises its count to 2 and moves its entry to the end, so
  // the list still has five entries.
  counts = with_one_more(counts, "Shoes", NOW, MIDNIGHT);
  const std::string value = encode_visitor_counts(counts);
  EXPECT_EQ(value.find_first_of(" ;,\"\\"), std::string::npos) << value;
  const VisitorCounts back = parse_visitor_counts(value, NOW);
  ASSERT_EQ(back.entries.size(), 5u);
  EXPECT_EQ(back.lapses_at, MIDNIGHT);
  EXPECT_EQ(back.entries.back().account, "Shoes");  // the newest display last
  EXPECT_EQ(back.count_of("Shoes"), 2);
  EXPECT_EQ(back.count_of("a b;c=d"), 1);
  EXPECT_EQ(back.count_of("50%"), 1);
  EXPECT_EQ(back.count_of("Hats"), 0);
}

TEST(VisitorCap, CookiesThatGiveNoCounts) {
  const std::string good = std::to_string(MIDNIGHT) + "/Shoes/3";
  struct Case {
    std::string value;
    std::time_t now;
    std::size_t entries;
  };
  // One bad pair spoils the whole cookie: in "/Shoes/3/Hats/-1" the sound count of Shoes is
  // dropped too. A lapse time equal to the current time has already lapsed, and one three days
  // ahead is refused.
  const Case cases[] = {
      {good, NOW, 1},
      {good, MIDNIGHT, 0},                                          // lapsed at midnight: the next day starts afresh
      {std::to_string(NOW + 3 * 86400) + "/Shoes/3", NOW, 0},       // not written by the image program
      {std::to_string(MIDNIGHT) + "/Shoes", NOW, 0},                // a name without its count
      {std::to_string(MIDNIGHT) + "/Shoes/x", NOW, 0},
      {std::to_string(MIDNIGHT) + "/Shoes/3/Hats/-1", NOW, 0},
      {std::to_string(MIDNIGHT) + "/%0A/3", NOW, 0},                // a name that could be no account
      {"", NOW, 0},
      {"garbage", NOW, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_visitor_counts(c.value, c.now).entries.size(), c.entries) << "cookie '" << c.value << "'";
  }
}

TEST(VisitorCap, LapsedCountsStartAfresh) {
  VisitorCounts counts = with_one_more({}, "Shoes", NOW, MIDNIGHT);
  counts = with_one_more(counts, "Shoes", NOW + 10, MIDNIGHT);
  EXPECT_EQ(counts.count_of("Shoes"), 2);
  // The display comes five seconds after the old lapse time, so the count of 2 for Shoes is
  // dropped before Hats is added, and the new lapse time replaces the old one.
  counts = with_one_more(counts, "Hats", MIDNIGHT + 5, MIDNIGHT + 86400);
  EXPECT_EQ(counts.count_of("Shoes"), 0);
  EXPECT_EQ(counts.count_of("Hats"), 1);
  EXPECT_EQ(counts.lapses_at, MIDNIGHT + 86400);
}

TEST(VisitorCap, LongListDropsTheOldestEntries) {
  VisitorCounts counts;
  // Written in full, the 200 entries would take about 6,090 bytes: 25 characters and a number for
  // each name, plus two slashes and the count.
  for (int i = 0; i < 200; ++i) counts = with_one_more(counts, "account-with-a-long-name-" + std::to_string(i), NOW, MIDNIGHT);
  const std::string value = encode_visitor_counts(counts);
  EXPECT_LE(value.size(), VISITOR_CAP_COOKIE_LIMIT);
  const VisitorCounts back = parse_visitor_counts(value, NOW);
  EXPECT_EQ(back.count_of("account-with-a-long-name-199"), 1);
  EXPECT_EQ(back.count_of("account-with-a-long-name-0"), 0);
}

TEST(VisitorCap, NextMidnightIsTheNextLocalDay) {
  testenv::ScopedEnv env;
  env.set("TZ", "Europe/Berlin");
  // The C library has to read TZ again after each change, or local times could still be worked out
  // in the previous zone.
  tzset();
  // 2024-03-30 23:30 in Berlin; the clocks go forward that night.
  const std::time_t late = 1711837800;
  EXPECT_EQ(next_local_midnight(late), 1711839600);
  env.set("TZ", "UTC");
  tzset();
  EXPECT_EQ(next_local_midnight(1718000000), 1718064000);
}

TEST(VisitorCap, CookieLine) {
  // The value carries the absolute lapse time, while Max-Age is what is left of it: MIDNIGHT - NOW
  // = 3600.
  const std::string line = visitor_cap_cookie_line(with_one_more({}, "Shoes", NOW, MIDNIGHT), NOW);
  EXPECT_EQ(line, "Set-Cookie: VCAP=" + std::to_string(MIDNIGHT) +
                      "/Shoes/1; Max-Age=3600; path=/; HttpOnly; SameSite=Lax\n");
}

TEST(VisitorCap, AtCapReadsTheCapOfAccountsTheVisitorSaw) {
  testenv::TempDirs dirs;
  dirs.write_data("Shoes.cap", "2\n");
  dirs.write_data("Hats.cap", "\n");
  VisitorCounts counts = with_one_more({}, "Shoes", NOW, MIDNIGHT);
  counts = with_one_more(counts, "Hats", NOW, MIDNIGHT);
  // One display against a cap of 2 is still below it; the second, counted next, reaches it.
  EXPECT_FALSE(visitor_at_cap(counts, "Shoes"));
  counts = with_one_more(counts, "Shoes", NOW, MIDNIGHT);
  EXPECT_TRUE(visitor_at_cap(counts, "Shoes"));
  EXPECT_FALSE(visitor_at_cap(counts, "Hats"));   // no cap
  EXPECT_FALSE(visitor_at_cap(counts, "Boots"));  // never seen
}

}  // namespace
