// admin_site.h: the one installation of the administrative programs' tests
// (halvik, morrel, quist): a stored verification code and one of the four
// page styles, pop-ups on or off and the session in the cookie X10X or in
// the VERIFY field; requests that present the session of a login with a
// code the way that style does; the days of the day logs.
#pragma once

#include <gtest/gtest.h>

#include "cgi_runner.h"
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

#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace admintest {

// The two switches of every administration page: java.dat (pop-up windows)
// and the cookieless mode (the code in the VERIFY field of every address and
// form instead of the cookie).
struct Mode {
  bool popups = true;
  bool cookie_auth = true;
};
inline const Mode ALL_MODES[] = {{true, true}, {true, false}, {false, true}, {false, false}};
inline std::string mode_name(const Mode& m) {
  return std::string(m.cookie_auth ? "cookie" : "cookieless") + (m.popups ? "+popups" : "+plain");
}
// mode_name as a test name: "cookie_popups".
inline std::string mode_test_name(const ::testing::TestParamInfo<Mode>& info) {
  std::string name = mode_name(info.param);
  for (auto& c : name) if (c == '+') c = '_';
  return name;
}

// The administrator's code of the installations that name no other.
inline constexpr const char* CODE = "s3cret code";

// A day relative to today, as month/day/two-digit year and as the parts.
struct Day {
  int month, day, year;
  std::string text() const {
    return std::to_string(month) + "/" + std::to_string(day) + "/" + (year % 100 < 10 ? "0" : "") +
           std::to_string(year % 100);
  }
  // The day-log prefix of this day.
  std::string prefix() const {
    std::string t = text();
    for (auto& c : t) if (c == '/') c = '_';
    return t + "_";
  }
};
inline Day today_plus(int days) {
  std::time_t t = std::time(nullptr) + static_cast<std::time_t>(days) * 86400;
  std::tm tm{};
  localtime_r(&t, &tm);
  return {tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900};
}
inline int this_year() { return today_plus(0).year; }

// "VERIFY=<value>" with the value form-encoded as a browser sends it.
inline std::string verify_field(const std::string& value) { return "VERIFY=" + form_encode(value); }

// An installation whose administrator holds `code`, in one page style.
class AdminSite {
 public:
  explicit AdminSite(std::string code = CODE, Mode mode = {}) : code_(std::move(code)) {
    inst.write_verify(code_);
    set_mode(mode);
  }

  // Switches the page style: global.dat and java.dat are rewritten.
  void set_mode(const Mode& m) {
    mode_ = m;
    inst.settings.cookie_defined_server = m.cookie_auth ? "unused variable" : "no cookie";
    inst.write_global();
    inst.write("java.dat", m.popups ? "Enabled\n" : "Disabled\n");
  }
  const Mode& mode() const { return mode_; }
  const std::string& code() const { return code_; }

  // `r` presenting the session of a login with `code` (Installation's
  // session_token): the cookie, or in the cookieless mode the VERIFY field
  // after the query (GET) or the body (POST).
  cgitest::CgiRequest presenting(cgitest::CgiRequest r, const std::string& code) const {
    if (mode_.cookie_auth) {
      r.cookie = inst.cookie_for(code);
      return r;
    }
    std::optional<std::string>& form = r.method == "POST" ? r.body : r.query;
    const std::string before = form.value_or("");
    const std::string field = verify_field(inst.session_token(code));
    form = before.empty() ? field : before + "&" + field;
    return r;
  }
  // The administrator's session, as the cookieless mode's pages carry it.
  std::string session() const { return inst.session_token(code_); }

  // An authorised request of halvik; `query` is already form-encoded.
  cgitest::CgiResult admin(const std::string& query) const {
    return inst.run("halvik", presenting(cgitest::get(query), code_));
  }
  // A request of halvik as it stands, with no code added.
  cgitest::CgiResult anonymous(const cgitest::CgiRequest& r) const { return inst.run("halvik", r); }

  // Posts a form to `program` presenting the administrator's session, or
  // that of a login with `code`.
  cgitest::CgiResult post(const std::string& program, const std::string& body,
                          const std::map<std::string, std::string>& env = {}) const {
    return post_with_code(program, body, code_, env);
  }
  cgitest::CgiResult post_with_code(const std::string& program, const std::string& body, const std::string& code,
                                    const std::map<std::string, std::string>& env = {}) const {
    cgitest::CgiRequest r = presenting(cgitest::post(body), code);
    r.env = env;
    return inst.run(program, r);
  }

  // A day log of `account` on `day` holding `letters`.
  void log(const std::string& account, const Day& day, const std::string& letters) {
    inst.write(day.prefix() + account + ".dly", letters);
  }

  cgitest::Installation inst;

 private:
  std::string code_;
  Mode mode_;
};

}  // namespace admintest
