// The robot list and the requests that count nothing.
#include <gtest/gtest.h>

#include "robot_filter.h"
#include "test_env.h"

namespace {

// Checks which requests are kept out of the counts, from the list of robot names down to the daily
// tally. A list is parsed from text or taken from the defaults, and its names are matched against
// the User-Agent. The decision about a request takes no arguments: it rests on the CGI variables
// and on robots.dat, so its test sets up both before each call. The tally is kept by date, and its
// test moves the clock from one day to the next.
TEST(RobotFilter, ShippedNamesTellRobotsFromBrowsers) {
  const auto names = default_robot_list().names;
  const char* const robots[] = {
      "Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)",
      "Mozilla/5.0 (compatible; bingbot/2.0; +http://www.bing.com/bingbot.htm)",
      "Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko; compatible; GPTBot/1.2; +https://openai.com/gptbot)",
      "facebookexternalhit/1.1 (+http://www.facebook.com/externalhit_uatext.php)",
      "Mozilla/5.0 (compatible; AhrefsBot/7.0; +http://ahrefs.com/robot/)",
      "Slackbot-LinkExpanding 1.0 (+https://api.slack.com/robots)",
      "curl/8.5.0",
      "Wget/1.21.3",
      "python-requests/2.31.0",
      "Go-http-client/2.0",
      "Mozilla/5.0+(compatible; UptimeRobot/2.0; http://www.uptimerobot.com/)",
      "Pingdom.com_bot_version_1.4_(http://www.pingdom.com/)",
      "check_http/v2.3.3 (monitoring-plugins 2.3.3)",
      "Mozilla/5.0 (compatible; Yahoo! Slurp; http://help.yahoo.com/help/us/ysearch/slurp)",
  };
  for (const char* agent : robots) EXPECT_TRUE(user_agent_is_robot(agent, names)) << agent;
  // CUBOT_X30 holds the letters bot, so a plain search for them in either case would take this
  // phone for a robot. HeadlessChrome is expected to pass as a browser too.
  const char* const browsers[] = {
      "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0.0.0 Safari/537.36",
      "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) HeadlessChrome/126.0.0.0 Safari/537.36",
      "Mozilla/5.0 (iPhone; CPU iPhone OS 17_5 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.5 Mobile/15E148 Safari/604.1",
      "Mozilla/5.0 (X11; Linux x86_64; rv:127.0) Gecko/20100101 Firefox/127.0",
      "Mozilla/5.0 (Linux; Android 10; CUBOT_X30) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/125.0 Mobile Safari/537.36",
      "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0 Safari/537.36 Edg/126.0",
  };
  for (const char* agent : browsers) EXPECT_FALSE(user_agent_is_robot(agent, names)) << agent;
}

TEST(RobotFilter, ListFileRoundTripAndSwitch) {
  struct Case {
    std::optional<std::string> text;
    bool enabled;
    std::vector<std::string> names;
  };
  // Disabled in either case on the first line switches the list off; an empty or unknown first
  // line leaves it on. The name that starts with a space is dropped, not trimmed.
  const Case cases[] = {
      {"Enabled\nMyMonitor\n\n scanner\nbot/\n", true, {"MyMonitor", "bot/"}},  // blank lines skipped
      {"Disabled\nbot/\n", false, {"bot/"}},
      {"disabled", false, {}},
      {"", true, {}},
      {"anything\nx", true, {"x"}},
  };
  for (const auto& c : cases) {
    const RobotList list = parse_robot_list(c.text);
    EXPECT_EQ(list.enabled, c.enabled) << *c.text;
    EXPECT_EQ(list.names, c.names) << *c.text;
    // The parsed lists are compared, not the texts, because writing settles the first line: a list
    // read from "anything" is written with Enabled on top.
    const RobotList again = parse_robot_list(robot_list_text(list));
    EXPECT_EQ(again.enabled, list.enabled);
    EXPECT_EQ(again.names, list.names);
  }
  // No text at all gives the default names, while the empty text in the table gives a list without
  // names.
  EXPECT_EQ(parse_robot_list(std::nullopt).names, default_robot_list().names);
  EXPECT_EQ(robot_list_text({true, {"a", "b\nc", ""}}), "Enabled\na\n");  // a name never splits a line
}

TEST(RobotFilter, RequestsLeftOut) {
  testenv::TempDirs dirs;
  struct Case {
    const char* method;
    const char* agent;
    const char* sec_purpose;
    const char* purpose;
    std::string list;  // robots.dat, "-" for none
    bool left_out;
  };
  const char* const browser = "Mozilla/5.0 (X11; Linux x86_64) Firefox/127.0";
  // The switch governs the names alone: HEAD and prefetch requests are left out even under
  // Disabled. Prefetch has to stand as a whole word, so "prefetch;prerender" matches and
  // "prefetching" does not; prerender alone still counts.
  const Case cases[] = {
      {"GET", browser, nullptr, nullptr, "-", false},
      {"GET", nullptr, nullptr, nullptr, "-", false},
      {"GET", "Googlebot/2.1", nullptr, nullptr, "-", true},  // shipped list without the file
      {"GET", "Googlebot/2.1", nullptr, nullptr, "Disabled\nbot/\n", false},
      {"GET", "MyMonitor 1.0", nullptr, nullptr, "Enabled\nmymonitor\n", true},
      {"HEAD", browser, nullptr, nullptr, "Disabled\n", true},
      {"GET", browser, "prefetch", nullptr, "Disabled\n", true},
      {"GET", browser, "prefetch;prerender", nullptr, "-", true},
      {"GET", browser, nullptr, "prefetch", "-", true},
      {"GET", browser, nullptr, "Prefetch", "-", true},
      {"GET", browser, "prerender", nullptr, "-", false},
      {"GET", browser, nullptr, "prefetching", "-", false},
  };
  for (const auto& c : cases) {
    testenv::ScopedEnv env;
    env.set("REQUEST_METHOD", c.method);
    env.set("HTTP_USER_AGENT", c.agent ? std::optional<std::string>(c.agent) : std::nullopt);
    env.set("HTTP_SEC_PURPOSE", c.sec_purpose ? std::optional<std::string>(c.sec_purpose) : std::nullopt);
    env.set("HTTP_PURPOSE", c.purpose ? std::optional<std::string>(c.purpose) : std::nullopt);
    // The cases share one directory, so a list left by the case before has to go, or a case marked
    // "-" would be judged by it. Removing a file that is not there is no error.
    std::filesystem::remove(robot_list_file(data_directory()));
    if (c.list != "-") dirs.write_data("robots.dat", c.list);
    EXPECT_EQ(request_left_out(), c.left_out)
        << c.method << " " << (c.agent ? c.agent : "-") << " " << (c.sec_purpose ? c.sec_purpose : "-") << " "
        << (c.purpose ? c.purpose : "-") << " list " << c.list;
  }
}

TEST(RobotFilter, LeftOutCountIsPerDay) {
  testenv::TempDirs dirs;
  testenv::Today today(2024, 6, 10);
  EXPECT_EQ(left_out_requests(get_date()), 0);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(record_left_out_request().changed());
  EXPECT_EQ(left_out_requests(get_date()), 3);
  today.set(2024, 6, 11);
  EXPECT_EQ(left_out_requests(get_date()), 0);
  record_left_out_request();
  EXPECT_EQ(left_out_requests(get_date()), 1);
  // Counting on the 11th must leave the 10th at 3, still readable by its date.
  EXPECT_EQ(left_out_requests("6/10/24"), 3);
}

}  // namespace
