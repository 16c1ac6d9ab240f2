// The verification code: scrambling, verify.dat, the X10X cookie, the
// address check and the origin check.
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
#include "test_env.h"

#include <set>

namespace {

class Verification : public ::testing::Test {
 protected:
  void SetUp() override {
    VERIFY.clear();
    testenv::change_settings([](Settings& s) { s.cookie_auth = 1; });
    env.set("HTTP_COOKIE", std::nullopt);
    env.set("REMOTE_ADDR", "127.0.0.1");
    query_string.clear();
  }
  void TearDown() override { testenv::change_settings([](Settings& s) { s.cookie_auth = 1; }); }
  void stored(const std::string& line1, const std::string& check = "DISABLED", const std::string& ip = "") {
    dirs.write_data("verify.dat", line1 + "\n" + check + "\n" + ip + "\n");
  }
  testenv::TempDirs dirs;
  testenv::ScopedEnv env;
};

// The shift digit stands right before the shifted code.
int shift_of(const std::string& scrambled, const std::string& code) {
  return scrambled[scrambled.size() - code.size() - 1] - '0';
}

TEST_F(Verification, ScrambleRoundTripsForEveryShift) {
  const std::string codes[] = {"Admin2026!", "AAAA", std::string("\x01\x02\x07 wrap", 9), "\xff\xfe", ""};
  for (const auto& code : codes) {
    std::set<int> shifts;
    for (int i = 0; i < 400 && shifts.size() < 8; ++i) {
      std::string s = encode_cookie(code);
      int shift = shift_of(s, code);
      ASSERT_GE(shift, 1);
      ASSERT_LE(shift, 8);
      shifts.insert(shift);
      std::string copy = s;
      EXPECT_EQ(decode_cookie(copy), code);
    }
    EXPECT_EQ(shifts.size(), 8u) << "every shift from 1 to 8 occurs";
  }
  std::string plain = "no marker here";
  EXPECT_EQ(decode_cookie(plain), "no marker here");
}

TEST_F(Verification, StoredCodeScrambledOrPlain) {
  EXPECT_EQ(get_verification("anything", data_directory()), 1);  // no verify.dat
  stored("plain-code");
  EXPECT_EQ(get_verification("plain-code", data_directory()), 0);
  EXPECT_EQ(VERIFY, "plain-code");
  VERIFY.clear();
  stored(encode_cookie("s3cret"));
  EXPECT_NE(get_verification("s3cre", data_directory()), 0);
  EXPECT_NE(get_verification("s3cret!", data_directory()), 0);
  EXPECT_NE(get_verification("S3cret", data_directory()), 0);
  EXPECT_EQ(VERIFY, "");  // a wrong code never fills VERIFY
  EXPECT_EQ(get_verification("s3cret", data_directory()), 0);
  EXPECT_EQ(VERIFY, "s3cret");
}

TEST_F(Verification, AddressCheck) {
  const struct {
    const char* check;
    const char* ip;
    std::optional<std::string> address;
    int expected;
  } cases[] = {
      {"ENABLED", "1.2.", std::string("1.2.30.4"), 0}, {"ENABLED", "1.2.", std::string("10.1.2.3"), 9},
      {"ENABLED", "1.2.", std::string("1.3.2.4"), 9},  {"enabled", "1.2.", std::string("1.3.2.4"), 0},
      {"DISABLED", "1.2.", std::string("9.9.9.9"), 0}, {"ENABLED", "", std::string("9.9.9.9"), 0},
      {"ENABLED", "1.2.", std::nullopt, 9},            {"ENABLED", "", std::nullopt, 0},
      // The prefix counts in whole parts of the address.
      {"ENABLED", "127.0.0.2", std::string("127.0.0.2"), 0}, {"ENABLED", "127.0.0.2", std::string("127.0.0.20"), 9},
      {"ENABLED", "192.168", std::string("192.168.5.5"), 0}, {"ENABLED", "192.168", std::string("192.1680.1.1"), 9},
      {"ENABLED", "2001:db8", std::string("2001:db8::1"), 0}, {"ENABLED", "2001:db8", std::string("2001:db80::1"), 9},
  };
  for (const auto& c : cases) {
    stored("code", c.check, c.ip);
    env.set("REMOTE_ADDR", c.address);
    EXPECT_EQ(get_verification("code", data_directory()), c.expected) << c.check << " " << c.ip << " " << c.address.value_or("-");
  }
  stored("code", "ENABLED", "1.2.");
  env.set("REMOTE_ADDR", "8.8.8.8");
  EXPECT_EQ(get_verification("wrong", data_directory()), 9);  // the address decides first
}

// verify.dat has one reader and one writer: each line comes back in its
// field, and a shorter file leaves the missing lines empty (an address check
// that is off).
TEST_F(Verification, VerifyRecordRoundTripsEveryLine) {
  VerifyRecord record;
  record.code = encode_cookie("s3cret");
  record.address_check = "ENABLED";
  record.address_prefix = "192.168.";
  const std::string text = verify_record_text(record);
  EXPECT_EQ(text, record.code + "\nENABLED\n192.168.\n");
  dirs.write_data("verify.dat", text);
  EXPECT_EQ(read_verify_record(dirs.data()), record);
  EXPECT_TRUE(record.address_check_on());

  const struct {
    std::vector<std::string> lines;
    std::size_t stored_lines;
    bool check_on;
  } cases[] = {
      {{}, 0, false},
      {{"code"}, 1, false},
      {{"code", "DISABLED"}, 2, false},
      {{"code", "EX", "10."}, 3, true},  // "E" decides
      {{"code", "ENABLED", "10.", "more"}, 3, true},
  };
  for (const auto& c : cases) {
    const VerifyRecord r = parse_verify_record(c.lines);
    EXPECT_EQ(r.lines, c.stored_lines) << c.lines.size();
    EXPECT_EQ(r.address_check_on(), c.check_on) << c.lines.size();
    EXPECT_EQ(r.code, c.lines.empty() ? "" : c.lines[0]);
  }
  // A new installation's record: the code scrambled, the check off.
  const VerifyRecord fresh = new_verify_record("s3cret", "127.0.0.1");
  std::string code = fresh.code;
  EXPECT_EQ(decode_cookie(code), "s3cret");
  EXPECT_EQ(verify_record_text(fresh), fresh.code + "\nDISABLED\n127.0.0.1\n");
}

TEST_F(Verification, CookieHeaderParsing) {
  stored(encode_cookie("code"));
  const std::string good = cookie_escape(encode_cookie("code"));
  const struct {
    std::optional<std::string> header;
    int expected;  // 0, 8, or -1 for "some other refusal"
  } cases[] = {
      {std::nullopt, 8},
      {std::string(""), 8},
      {std::string("other=1"), 8},
      {std::string("X10X="), 8},
      {std::string("X10X"), 8},
      {"X10X=" + good, 0},
      {"a=1; X10X=" + good + "; b=2", 0},
      {"a=1; X10X=" + good + "x; b=2", -1},
      {std::string("X10X=code"), 0},  // a plain code in the cookie is compared unchanged
      {std::string("X10X=wrong"), -1},
  };
  for (const auto& c : cases) {
    env.set("HTTP_COOKIE", c.header);
    int r = check_cookie();
    if (c.expected == -1) {
      EXPECT_NE(r, 0) << c.header.value_or("(unset)");
      EXPECT_NE(r, 8) << c.header.value_or("(unset)");
    } else {
      EXPECT_EQ(r, c.expected) << c.header.value_or("(unset)");
    }
  }
}

TEST_F(Verification, CookieModeIgnoresTheVerifyField) {
  stored(encode_cookie("code"));
  query_string = "&VERIFY=code";
  EXPECT_EQ(check_cookie(), 8);
  testenv::change_settings([](Settings& s) { s.cookie_auth = 0; });
  EXPECT_EQ(check_cookie(), 0);
  EXPECT_EQ(VERIFY, "code");
  VERIFY.clear();
  query_string = "&VERIFY=wrong";
  EXPECT_NE(check_cookie(), 0);
  EXPECT_EQ(VERIFY, "");
  // Without the field, the cookieless mode still looks at the cookie.
  query_string = "&OTHER=1";
  env.set("HTTP_COOKIE", "X10X=" + cookie_escape(encode_cookie("code")));
  EXPECT_EQ(check_cookie(), 0);
}

TEST_F(Verification, EveryLoginCookieIsSafeAndLogsIn) {
  // Scrambling lowers every byte: "A" under shift 6 becomes ";" and "!"
  // becomes a space or a control byte. The cookie must carry them all.
  for (const std::string code : {"Admin2026!", "AAAA", "\"quoted\" ,;\\ code", "caf\xc3\xa9"}) {
    stored(encode_cookie(code));
    for (int i = 0; i < 100; ++i) {
      std::string line = x10x_cookie_line(code);
      ASSERT_EQ(line.rfind("Set-Cookie:  X10X=", 0), 0u);
      auto start = std::string("Set-Cookie:  X10X=").size();
      auto end = line.find(';', start);
      ASSERT_NE(end, std::string::npos);
      EXPECT_EQ(line.substr(end), "; path=/; HttpOnly; SameSite=Strict\n");
      std::string value = line.substr(start, end - start);
      for (unsigned char c : value) {
        ASSERT_TRUE(c > 0x20 && c < 0x7f && c != '"' && c != ',' && c != ';' && c != '\\') << line;
      }
      env.set("HTTP_COOKIE", "X10X=" + value);
      ASSERT_EQ(check_cookie(), 0) << code << " " << value;
    }
  }
}

TEST_F(Verification, CookieEscapingRoundTrips) {
  const std::string samples[] = {"plain", "50%", "a;b,c d\"e\\f", std::string("\x01\x7f\x80\xff", 4), "%41"};
  for (const auto& s : samples) EXPECT_EQ(cookie_unescape(cookie_escape(s)), s);
  EXPECT_EQ(cookie_escape("plain"), "plain");
  EXPECT_EQ(cookie_unescape("a%zzb%4"), "a%zzb%4");  // no valid escape: kept
}

TEST_F(Verification, OriginCheck) {
  const struct {
    std::optional<std::string> fetch_site, origin, host, https;
    bool other;
  } cases[] = {
      {std::nullopt, std::nullopt, std::string("127.0.0.1:8080"), std::nullopt, false},
      {std::string("same-origin"), std::nullopt, std::string("127.0.0.1:8080"), std::nullopt, false},
      {std::string("none"), std::nullopt, std::string("127.0.0.1:8080"), std::nullopt, false},
      {std::string("same-site"), std::nullopt, std::string("127.0.0.1:8080"), std::nullopt, true},
      {std::string("cross-site"), std::nullopt, std::string("127.0.0.1:8080"), std::nullopt, true},
      {std::nullopt, std::string("http://127.0.0.1:8080"), std::string("127.0.0.1:8080"), std::nullopt, false},
      {std::nullopt, std::string("http://127.0.0.1:8081"), std::string("127.0.0.1:8080"), std::nullopt, true},
      {std::nullopt, std::string("null"), std::string("127.0.0.1:8080"), std::nullopt, true},
      {std::nullopt, std::string("https://ads.example"), std::string("ads.example"), std::string("on"), false},
      {std::nullopt, std::string("http://ads.example"), std::string("ads.example"), std::string("on"), true},
      {std::nullopt, std::string("http://ADS.example:80"), std::string("ads.example"), std::nullopt, false},
      {std::nullopt, std::string("http://ads.example"), std::nullopt, std::nullopt, true},
      {std::string("same-origin"), std::string("http://evil.example"), std::string("ads.example"), std::nullopt, true},
  };
  for (const auto& c : cases) {
    env.set("HTTP_SEC_FETCH_SITE", c.fetch_site);
    env.set("HTTP_ORIGIN", c.origin);
    env.set("HTTP_HOST", c.host);
    env.set("HTTPS", c.https);
    EXPECT_EQ(request_from_other_origin(), c.other)
        << c.fetch_site.value_or("-") << " " << c.origin.value_or("-") << " " << c.host.value_or("-");
  }
}

}  // namespace
