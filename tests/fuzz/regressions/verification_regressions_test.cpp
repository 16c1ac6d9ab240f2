// Inputs the fuzz targets found that broke an invariant of verification,
// kept as unit tests.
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
#include "../../common/test_env.h"

namespace {

// The value of the X10X cookie that the login step sets for `code`.
std::string cookie_value_for(const std::string& code) {
  std::string line = x10x_cookie_line(code);
  auto start = line.find("X10X=");
  return line.substr(start, line.find(';') - start);
}

// The cookie that x10x_cookie_line sets must be accepted back for every
// code the code change accepts: up to 199 bytes without control bytes.
// Bytes outside the cookie-safe set after the shift (blanks, and every
// byte of a UTF-8 letter) are escaped to three characters each, so the
// cookie of such a code is almost three times the code's length.
TEST(VerificationRegression, OwnCookieOfALongCodeIsAccepted) {
  testenv::TempDirs dirs;
  testenv::ScopedEnv env;
  testenv::change_settings([](Settings& s) { s.cookie_auth = 1; });
  std::string passphrase;
  for (int i = 0; i < 14; ++i) passphrase += "\u043f\u0430\u0440\u043e\u043b\u044c";  // 168 bytes
  const std::string codes[] = {std::string(199, ' '), std::string(150, ' '), passphrase};
  for (const auto& code : codes) {
    dirs.write_data("verify.dat", encode_cookie(code) + "\nDISABLED\n\n");
    env.set("HTTP_COOKIE", cookie_value_for(code));
    VERIFY.clear();
    EXPECT_EQ(check_cookie(), 0) << "code of " << code.size() << " bytes";
    EXPECT_EQ(VERIFY, code);
  }
}

}  // namespace
