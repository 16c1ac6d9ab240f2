// The per-visitor cap through the ad server and the image program, and the
// requests of robots and prefetches, which count nothing.
#include <gtest/gtest.h>

#include "dates.h"
#include "site_fixtures.h"
#include "visitor_cap.h"

#include <ctime>
#include <map>
#include <set>

namespace {

using adtest::Account;
using adtest::served_account;
using adtest::today_counts;
using adtest::write_account;

// The VCAP value a Set-Cookie line of the answer carries, or "".
std::string cap_cookie_of(const cgitest::CgiResult& res) {
  // The prefix runs through the "=", so a cookie whose name merely begins with the same letters
  // does not match.
  const std::string prefix = std::string("Set-Cookie: ") + VISITOR_CAP_COOKIE + "=";
  for (const auto& line : res.headers) {
    // When the line has no ";", find gives npos and the length is still huge, so substr takes the
    // value up to the end of the line.
    if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size(), line.find(';') - prefix.size());
  }
  return "";
}

// Builds the Cookie text a browser would send back, with the value as lapse time, account and
// count joined by slashes, such as "1700003600/capped/2". A lapse time in the past makes the
// counts stale.
std::string counts_cookie(std::time_t lapses_at, const std::string& account, int count) {
  return std::string(VISITOR_CAP_COOKIE) + "=" + std::to_string(lapses_at) + "/" + account + "/" + std::to_string(count);
}

// Three accounts of which only "capped" has a cap file, so the other two show what happens to
// accounts without a limit.
class VisitorCap : public ::testing::Test {
 protected:
  cgitest::Installation inst;
  void SetUp() override {
    for (const char* name : {"capped", "other", "blank"}) write_account(inst, name);
    inst.write("capped.cap", "2\n");
  }
  // Runs the ad server once with the given cookie and names the account it served. The request
  // names no group, so the group file a test writes as defaultgp.grp decides the candidates.
  std::string pick(const std::optional<std::string>& cookie) {
    cgitest::CgiRequest r;
    r.cookie = cookie;
    return served_account(inst.run("zepra", r).output);
  }
};

TEST_F(VisitorCap, AdServerLeavesOutAnAccountAtItsCap) {
  const std::time_t now = std::time(nullptr);
  struct Case {
    const char* what;
    std::string group;
    std::optional<std::string> cookie;
    // The exact set of accounts seen over all picks: a missing one fails the case just as an extra
    // one does.
    std::set<std::string> served;
  };
  const Case cases[] = {
      {"at its cap, another account of the group", "capped\ncapped\ncapped\nother\n", counts_cookie(now + 3600, "capped", 2),
       {"other"}},
      {"at its cap, none left: the error account", "capped\n", counts_cookie(now + 3600, "capped", 2), {"blank"}},
      {"past its cap", "capped\n", counts_cookie(now + 3600, "capped", 7), {"blank"}},
      {"below its cap", "capped\n", counts_cookie(now + 3600, "capped", 1), {"capped"}},
      {"no cookie: capped by nothing", "capped\n", std::nullopt, {"capped"}},
      {"yesterday's counts: the cap starts afresh", "capped\n", counts_cookie(now - 1, "capped", 2), {"capped"}},
      {"a count of an account without a cap", "other\n", counts_cookie(now + 3600, "other", 50), {"other"}},
      {"other cookies around it", "capped\n", "a=1; " + counts_cookie(now + 3600, "capped", 2) + "; b=2", {"blank"}},
  };
  for (const auto& c : cases) {
    inst.write("defaultgp.grp", c.group);
    std::set<std::string> served;
    // A single pick could miss a wrongly served account. In the first case three of the four group
    // lines name the capped one, so twelve picks leave it little room to hide.
    for (int i = 0; i < 12; ++i) served.insert(pick(c.cookie));
    EXPECT_EQ(served, c.served) << c.what;
  }
}

TEST_F(VisitorCap, ImageRequestCountsWithinTheCapOnly) {
  // Plays the browser's part: the cookie of one answer goes out with the next request, which is
  // how the count builds up from 1 to 2.
  std::optional<std::string> cookie;
  std::vector<std::string> values;
  for (int i = 0; i < 4; ++i) {
    cgitest::CgiRequest r = cgitest::get("AD=capped");
    r.path_info = "/5";
    r.cookie = cookie;
    const auto res = inst.run("pictor", r);
    EXPECT_EQ(res.header("Location"), "http://example.com/banner.gif") << i;  // shown every time
    values.push_back(cap_cookie_of(res));
    // An answer without the cookie must not clear the stored one. Otherwise the fourth request
    // would arrive with no counts and be counted as a first display.
    if (!values.back().empty()) cookie = std::string(VISITOR_CAP_COOKIE) + "=" + values.back();
  }
  // Four images were sent but only the first two counted, matching the cap of 2.
  EXPECT_EQ(today_counts(inst, "capped").displays, 2);
  const auto counts = parse_visitor_counts(values[1], std::time(nullptr));
  EXPECT_EQ(counts.count_of("capped"), 2);
  EXPECT_EQ(values[2], "");  // past the cap: nothing counted, the cookie stays
  // An account without a cap leaves the cookie alone.
  const auto res = inst.run("pictor", cgitest::get("AD=other"));
  EXPECT_EQ(cap_cookie_of(res), "");
  EXPECT_EQ(today_counts(inst, "other").displays, 1);
}

TEST_F(VisitorCap, CookieAttributes) {
  const auto res = inst.run("pictor", cgitest::get("AD=capped"));
  std::string line;
  for (const auto& h : res.headers) {
    if (h.find(VISITOR_CAP_COOKIE) != std::string::npos) line = h;
  }
  EXPECT_NE(line.find("; path=/; HttpOnly; SameSite=Lax"), std::string::npos) << line;
  const auto age = line.find("Max-Age=");
  ASSERT_NE(age, std::string::npos) << line;
  // Skips the eight characters of "Max-Age="; stoll then stops at the first character that is no
  // digit.
  const long long seconds = std::stoll(line.substr(age + 8));
  // Zero or less would make the browser drop the cookie at once, and the upper bound keeps a count
  // from outliving one day, 86400 seconds.
  EXPECT_GT(seconds, 0);
  EXPECT_LE(seconds, 24 * 60 * 60);
}

class LeftOut : public ::testing::Test {
 protected:
  cgitest::Installation inst;
  void SetUp() override { adtest::write_signing_site(inst, {"acme", "blank"}); }
};

// Every kind of request no person asked for: the answer is a browser's,
// and the only file that changes is today's count of left-out requests.
TEST_F(LeftOut, RobotsHeadAndPrefetchCountNothing) {
  struct Case {
    const char* what;
    std::string method;
    std::map<std::string, std::string> env;
  };
  const Case cases[] = {
      {"crawler", "GET", {{"HTTP_USER_AGENT", "Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)"}}},
      {"monitor", "GET", {{"HTTP_USER_AGENT", "Mozilla/5.0+(compatible; UptimeRobot/2.0; http://www.uptimerobot.com/)"}}},
      {"command-line client", "GET", {{"HTTP_USER_AGENT", "curl/8.5.0"}}},
      {"HEAD", "HEAD", {}},
      {"Sec-Purpose prefetch", "GET", {{"HTTP_SEC_PURPOSE", "prefetch"}}},
      {"Sec-Purpose prerender", "GET", {{"HTTP_SEC_PURPOSE", "prefetch;prerender"}}},
      {"Purpose prefetch", "GET", {{"HTTP_PURPOSE", "prefetch"}}},
  };
  // Fetched before the first snapshot, so whatever serving the banner writes is not taken for a
  // change made by the requests under test.
  const auto banner = inst.run("zepra", cgitest::CgiRequest{}).output;
  const auto image = adtest::address_in(banner, "pictor");
  const auto click = adtest::address_in(banner, "redirect");
  // Runs on across the cases, because they share one installation and its count file keeps
  // growing.
  long long left_out = 0;
  for (const auto& c : cases) {
    auto before = inst.snapshot();
    for (const auto& [program, address] : {std::pair{"pictor", image}, std::pair{"redirect", click}}) {
      cgitest::CgiRequest r = cgitest::get(address.query);
      r.path_info = "/" + address.number;
      r.method = c.method;
      r.env = c.env;
      const auto res = inst.run(program, r);
      // The redirect has to be the one a person would get, even though nothing is counted.
      EXPECT_EQ(res.header("Location"), std::string(program) == "pictor" ? "http://acme.example/b.gif" : "http://acme.example/shop")
          << c.what << " " << program;
    }
    left_out += 2;
    auto after = inst.snapshot();
    const std::string count_file = date_filename(get_date()) + "left_out.cnt";
    // One "R" per left-out request: two after the first case, four after the second, fourteen
    // after the seventh.
    EXPECT_EQ(after[count_file], std::string(static_cast<std::size_t>(left_out), 'R')) << c.what;
    // With the count file taken out of both snapshots, all other files must be identical. In the
    // first case the earlier snapshot has no such file, and erasing a missing key does nothing.
    after.erase(count_file);
    before.erase(count_file);
    EXPECT_EQ(after, before) << c.what;
  }
  // The same addresses from a browser still count once each.
  const std::map<std::string, std::string> browser{{"HTTP_USER_AGENT", "Mozilla/5.0 (X11; Linux x86_64) Firefox/127.0"}};
  // Reuses the addresses the left-out requests already went to, which shows that those requests
  // did not use them up.
  for (const auto& [program, address] : {std::pair{"pictor", image}, std::pair{"redirect", click}}) {
    cgitest::CgiRequest r = cgitest::get(address.query);
    r.path_info = "/" + address.number;
    r.env = browser;
    inst.run(program, r);
  }
  const auto counts = today_counts(inst, "acme");
  EXPECT_EQ(counts.displays, 1);
  EXPECT_EQ(counts.clicks, 1);
}

TEST_F(LeftOut, SwitchedOffFilterStillLeavesOutHeadAndPrefetch) {
  // The list still holds a pattern that fits the first case's user agent, so only the "Disabled"
  // line can let that request count.
  inst.write("robots.dat", "Disabled\nbot/\n");
  // The requests below carry a bare AD=acme instead of an address taken from a banner.
  inst.write("signing.dat", "Disabled\n");
  struct Case {
    std::string method;
    std::map<std::string, std::string> env;
    long long displays;
  };
  const Case cases[] = {
      {"GET", {{"HTTP_USER_AGENT", "Googlebot/2.1"}}, 1},
      {"HEAD", {}, 0},
      {"GET", {{"HTTP_SEC_PURPOSE", "prefetch"}}, 0},
  };
  for (const auto& c : cases) {
    // The cases add to the same day's count, so each one is judged by its own increase: 1, then 0,
    // then 0.
    const long long before = today_counts(inst, "acme").displays;
    cgitest::CgiRequest r = cgitest::get("AD=acme");
    r.method = c.method;
    r.env = c.env;
    inst.run("pictor", r);
    EXPECT_EQ(today_counts(inst, "acme").displays - before, c.displays) << c.method;
  }
}

}  // namespace
