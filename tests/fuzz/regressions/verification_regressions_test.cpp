// Inputs the fuzz targets found that broke an invariant of verification,
// kept as unit tests.
#include <gtest/gtest.h>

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
#include "../../common/test_env.h"

namespace {

// The value of the X10X cookie that a login sets for `token`.
std::string cookie_value_for(const std::string& token) {
  std::string line = x10x_cookie_line(token);
  auto start = line.find("X10X=");
  return line.substr(start, line.find(';') - start);
}

// The cookie of a login must be accepted back for every code the code
// change accepts: up to 199 bytes without control bytes. (When the cookie
// carried the scrambled code, the bytes outside the cookie-safe set, blanks
// and every byte of a UTF-8 letter, made it almost three times the code's
// length, and the check cut it.)
TEST(VerificationRegression, OwnCookieOfALongCodeIsAccepted) {
  testenv::TempDirs dirs;
  testenv::ScopedEnv env;
  testenv::change_settings([](Settings& s) { s.cookie_auth = 1; });
  std::string passphrase;
  for (int i = 0; i < 14; ++i) passphrase += "\u043f\u0430\u0440\u043e\u043b\u044c";  // 168 bytes
  const std::string codes[] = {std::string(198, ' ') + "x", std::string(150, ' ') + "x", passphrase};
  for (const auto& code : codes) {
    ASSERT_FALSE(new_code_refusal(code));
    dirs.write_data("verify.dat", hash_code(code).value() + "\nDISABLED\n\n");
    VERIFY.clear();
    ASSERT_EQ(get_verification(code, dirs.data()), AUTHORISED) << "code of " << code.size() << " bytes";
    const std::string token = VERIFY;
    env.set("HTTP_COOKIE", cookie_value_for(token));
    VERIFY.clear();
    EXPECT_EQ(check_cookie(), 0) << "code of " << code.size() << " bytes";
    EXPECT_EQ(VERIFY, token);
  }
}

}  // namespace
