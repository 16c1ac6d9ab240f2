// The administrator's login sessions: issued, renewed, ended by time, by a
// new key and by a new code, and never forged.
#include <gtest/gtest.h>

#include "data_files.h"
#include "key_files.h"
#include "sessions.h"
#include "test_env.h"

namespace {

const char* const LINE = "$y$j9T$stored-code-line";
constexpr long long T = 1'800'000'000;

class Sessions : public ::testing::Test {
 protected:
  std::string start(long long at) { return start_session(dirs.data(), LINE, at).value(); }
  SessionCheck check(const std::string& token, long long at, const std::string& line = LINE) {
    return check_session(dirs.data(), line, token, at);
  }
  testenv::TempDirs dirs;
};

TEST_F(Sessions, TokensHaveTheirShapeAndDiffer) {
  const std::string a = start(T), b = start(T);
  EXPECT_NE(a, b) << "two logins of the same second";
  EXPECT_TRUE(is_session_token(a));
  const std::string id(32, 'a'), tag(32, 'b');
  const struct {
    std::string text;
    bool token;
  } shapes[] = {
      {"1.2." + id + "." + tag, true},
      {"1.2." + id + "." + tag + ".", false},
      {"1.2." + id + "." + tag.substr(1), false},
      {"1.2." + id + "." + std::string(31, 'b') + "B", false},
      {"1.x." + id + "." + tag, false},
      {".2." + id + "." + tag, false},
      {"1.2." + id + tag, false},
      {"s3cret code", false},
      {"", false},
  };
  for (const auto& s : shapes) EXPECT_EQ(is_session_token(s.text), s.token) << s.text;
  // The key was made by the first login, private to its owner.
  EXPECT_TRUE(read_key_file(session_key_file(dirs.data())));
}

// The times of one session: carried on as it is within the minute,
// renewed after it, ended after the idle time without a request or 12
// hours after the login, and not before its issue.
TEST_F(Sessions, LifeOfASession) {
  const std::string token = start(T);
  const struct {
    const char* what;
    long long at;
    SessionState state;
  } cases[] = {
      {"at once", T, SessionState::current},
      {"within the minute", T + 59, SessionState::current},
      {"after a minute", T + 60, SessionState::renewed},
      {"just inside the idle time", T + 2 * 3600, SessionState::renewed},
      {"idle for too long", T + 2 * 3600 + 1, SessionState::ended},
      {"a front end's clock a minute behind", T - 60, SessionState::current},
      {"issued too far ahead of the clock", T - 61, SessionState::ended},
  };
  for (const auto& c : cases) {
    const SessionCheck r = check(token, c.at);
    EXPECT_EQ(r.state, c.state) << c.what;
    if (c.state == SessionState::current) {
      EXPECT_EQ(r.token, token) << c.what;
    }
    if (c.state == SessionState::ended) {
      EXPECT_EQ(r.token, "") << c.what;
    }
  }
  // A renewed token counts from its renewal, but not past 12 hours.
  std::string renewed = token;
  long long at = T;
  for (; at + 3600 <= T + 12 * 3600; at += 3600) {
    const SessionCheck r = check(renewed, at + 3600);
    ASSERT_EQ(r.state, SessionState::renewed) << at - T;
    EXPECT_NE(r.token, renewed);
    renewed = r.token;
    if (at + 3600 + 30 <= T + 12 * 3600) {
      EXPECT_EQ(check(renewed, at + 3600 + 30).state, SessionState::current);
    }
  }
  EXPECT_EQ(check(renewed, T + 12 * 3600 + 1).state, SessionState::ended);
}

// Whatever part of a token is changed, it no longer counts; nor does it
// under another code or another key.
TEST_F(Sessions, ForgedOrEndedTokensDoNotCount) {
  const std::string token = start(T);
  const auto dot = [&](int n) {
    std::size_t at = 0;
    for (int i = 0; i < n; ++i) at = token.find('.', at) + 1;
    return at;
  };
  std::string later_issue = token;
  later_issue.replace(0, dot(1) - 1, std::to_string(T + 3600));
  std::string later_renewal = token;
  later_renewal.replace(dot(1), dot(2) - dot(1) - 1, std::to_string(T + 3600));
  std::string other_id = token;
  other_id[dot(2)] = other_id[dot(2)] == 'a' ? 'b' : 'a';
  std::string other_tag = token;
  other_tag.back() = other_tag.back() == '0' ? '1' : '0';
  for (const auto& forged : {later_issue, later_renewal, other_id, other_tag}) {
    EXPECT_EQ(check(forged, T + 3600 + 10).state, SessionState::ended) << forged;
  }
  EXPECT_EQ(check(token, T + 10, "$y$j9T$another-code").state, SessionState::ended);
  ASSERT_EQ(check(token, T + 10).state, SessionState::current);
  ASSERT_TRUE(end_all_sessions(dirs.data()));
  EXPECT_EQ(check(token, T + 10).state, SessionState::ended);
  EXPECT_EQ(check(start(T), T + 10).state, SessionState::current);
  // Without a key no token counts.
  std::filesystem::remove(session_key_file(dirs.data()));
  EXPECT_EQ(check(token, T + 10).state, SessionState::ended);
}

TEST_F(Sessions, IdleTimeIsASetting) {
  const struct {
    std::optional<std::string> file;
    long long seconds;
  } cases[] = {
      {std::nullopt, 2 * 3600}, {std::string("5\n"), 300},     {std::string("720\n"), 12 * 3600},
      {std::string("0\n"), 2 * 3600}, {std::string("721\n"), 2 * 3600}, {std::string("ten\n"), 2 * 3600},
      {std::string(""), 2 * 3600},    {std::string(" 5\n"), 2 * 3600},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(session_setting_file(dirs.data()));
    if (c.file) dirs.write_data("session.dat", *c.file);
    EXPECT_EQ(session_idle_seconds(dirs.data()), c.seconds) << c.file.value_or("(none)");
  }
  dirs.write_data("session.dat", "5\n");
  const std::string token = start(T);
  EXPECT_EQ(check(token, T + 300).state, SessionState::renewed);
  EXPECT_EQ(check(token, T + 301).state, SessionState::ended);
}

}  // namespace
