// Credentials and page guards of the administrative programs (halvik,
// morrel, quist, setup), run as the web server runs them: what a stored code
// authorises, the address prefix, the sessions that the X10X cookie and the
// VERIFY field carry instead of the code, the headers that keep the pages
// out of other sites' frames and out of caches, and the lines a refusal
// leaves in the error log.
#include <gtest/gtest.h>

#include "admin_site.h"
#include "cgi_runner.h"
#include "account_limits.h"
#include "code_hash.h"
#include "data_files.h"
#include "dates.h"
#include "day_walk.h"
#include "html_scan.h"
#include "lists.h"
#include "locked_files.h"
#include "logs.h"
#include "older_forms.h"
#include "records.h"
#include "request.h"
#include "runtime.h"
#include "sessions.h"
#include "settings.h"
#include "status.h"
#include "summary.h"
#include "verification.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using cgitest::CgiRequest;
using cgitest::CgiResult;
using cgitest::Installation;

const char* const CODE = "Right-Code-9";
const char* const REFUSED = "You do not have authorization for this command";

// An installation with the code, the accounts acme and blank, pop-ups on.
struct Site : admintest::AdminSite {
  Site() : AdminSite(CODE) {
    inst.write("quenby.dat", "acme\nblank\n");
    inst.write("quengrp.dat", "");
    inst.write("defaultgp.grp", "acme\nblank\n");
    inst.write("date_str.dat", "1/1/01\nNONE\n");
    inst.write("acme.inf", "\n\n1/1/01\n12/31/90\n468\n60\n\n0\n_top\n\n\nnotes\n\n");
  }
  void cookieless() { set_mode({.popups = true, .cookie_auth = false}); }
};

// One request of every program that needs the code: the door a guess
// knocks at.
struct Door {
  const char* program;
  bool post;
  const char* form;
};
const Door DOORS[] = {
    {"halvik", false, "ACTION=options"},
    {"morrel", true, "USERNAME=thing&URL=x&PASSWORD=java&JAVA=Disabled"},
    {"quist", true, "USERNAME=acme"},
    {"setup", false, "ACTION=2"},
};

// The request of a door, presenting `cookie` and, in the cookieless mode,
// the VERIFY field `verify`.
CgiRequest knock(const Door& d, const std::optional<std::string>& cookie,
                 const std::optional<std::string>& verify = std::nullopt) {
  std::string form = d.form;
  if (verify) form += "&VERIFY=" + form_encode(*verify);
  CgiRequest r = d.post ? cgitest::post(form) : cgitest::get(form);
  r.cookie = cookie;
  return r;
}

bool admitted(const CgiResult& r) { return r.output.find(REFUSED) == std::string::npos; }

// An empty, blank, missing or unreadable stored code lets nobody in,
// whatever is presented: not an older form of the empty code, not an empty
// field, not a blank typed into it.
TEST(StoredCode, EmptyOrBlankStoredCodeAuthorisesNobody) {
  const struct {
    const char* what;
    std::string verify_dat;
  } stored[] = {
      {"empty first line", "\nDISABLED\n\n"},
      {"empty file", ""},
      {"scrambled empty code", olderforms::scrambled_code("") + "\nDISABLED\n\n"},
      {"plain single space", " \nDISABLED\n\n"},
      {"scrambled blanks", olderforms::scrambled_code(" \t ") + "\nDISABLED\n\n"},
  };
  const struct {
    const char* what;
    std::optional<std::string> cookie;
    std::optional<std::string> verify;  // cookieless mode when set
  } presented[] = {
      {"cookie with the scrambled empty code", "X10X=" + cookie_escape(olderforms::scrambled_code("")), std::nullopt},
      {"cookie GhDa1", std::string("X10X=GhDa1"), std::nullopt},
      {"cookie of a single space", std::string("X10X=%20"), std::nullopt},
      {"empty VERIFY field", std::nullopt, std::string("")},
      {"VERIFY of a single space", std::nullopt, std::string(" ")},
      {"VERIFY of blanks", std::nullopt, std::string(" \t ")},
  };
  for (const auto& s : stored) {
    for (const auto& p : presented) {
      for (const auto& door : DOORS) {
        // setup works in the cookie mode only.
        if (p.verify && std::string(door.program) == "setup") continue;
        SCOPED_TRACE(std::string(s.what) + ", " + p.what + ", " + door.program);
        Site site;
        if (p.verify) site.cookieless();
        site.inst.write("verify.dat", s.verify_dat);
        const auto before = site.inst.snapshot();
        auto r = site.inst.run(door.program, knock(door, p.cookie, p.verify));
        EXPECT_FALSE(admitted(r)) << r.output;
        EXPECT_EQ(site.inst.snapshot(), before);
      }
    }
  }
}

// The address check compares a prefix of the client's address; an address
// that merely contains the prefix further in is refused, even with the
// right code.
TEST(StoredCode, AddressCheckMatchesAPrefix) {
  const struct {
    const char* prefix;
    const char* address;
  } cases[] = {
      {"192.168.", "8.192.168.1"},
      {"192.168.", "45.192.168.77"},
      {"127.0.0.2", "127.0.0.20"},
      {"127.0.0.2", "127.0.0.200"},
  };
  for (const auto& c : cases) {
    for (const auto& door : DOORS) {
      SCOPED_TRACE(std::string(c.prefix) + " " + c.address + " " + door.program);
      Site site;
      site.inst.write_verify(CODE, true, c.prefix);
      CgiRequest r = knock(door, site.inst.cookie_for(CODE));
      r.remote_addr = c.address;
      const auto before = site.inst.snapshot();
      EXPECT_FALSE(admitted(site.inst.run(door.program, r)));
      EXPECT_EQ(site.inst.snapshot(), before);
    }
  }
  // The prefix itself still admits the addresses it begins.
  Site site;
  site.inst.write_verify(CODE, true, "192.168.");
  CgiRequest r = knock(DOORS[0], site.inst.cookie_for(CODE));
  r.remote_addr = "192.168.1.7";
  EXPECT_TRUE(admitted(site.inst.run("halvik", r)));
}

// The cookie header is read as name=value pairs: only the cookie named
// exactly X10X presents a session.
TEST(LoginCookie, OnlyTheCookieNamedX10XCounts) {
  for (const auto& door : DOORS) {
    Site site;
    const std::string right = site.inst.session_token(CODE);
    const struct {
      std::string header;
      bool admitted;
    } cases[] = {
        {"X10Xold=" + cgitest::foreign_session_token() + "; X10X=" + right, true},
        {"X10Xold=stale; X10X=" + right, true},
        {"notX10X=" + right, false},
        {"MyX10X=" + right + "; other=1", false},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.header + " " + door.program);
      EXPECT_EQ(admitted(site.inst.run(door.program, knock(door, c.header))), c.admitted);
    }
  }
}

// Both login steps set the one cookie of the site (path "/"), and neither
// sets anything for a login that a page of another origin posted: that page
// would replace the administrator's cookie with a wrong code.
TEST(LoginCookie, LoginStepsSetOneSiteCookieAndOnlyForTheirOwnPages) {
  const struct {
    const char* what;
    std::map<std::string, std::string> env;
  } senders[] = {
      {"another port", {{"HTTP_HOST", "127.0.0.1:8080"}, {"HTTP_ORIGIN", "http://127.0.0.1:9999"}}},
      {"another site", {{"HTTP_SEC_FETCH_SITE", "cross-site"}}},
      {"the same site", {{"HTTP_SEC_FETCH_SITE", "same-site"}}},
  };
  for (const char* program : {"halvik", "setup"}) {
    for (const auto& s : senders) {
      SCOPED_TRACE(std::string(program) + " from " + s.what);
      Site site;
      CgiRequest r = cgitest::post("PASSWORD=wrong-code-1&SETVERIFY=true");
      r.env = s.env;
      auto answer = site.inst.run(program, r);
      EXPECT_FALSE(answer.has_header("Set-Cookie")) << answer.output;
    }
    SCOPED_TRACE(std::string(program) + " from its own page");
    Site site;
    CgiRequest own = cgitest::post("PASSWORD=" + form_encode(CODE) + "&SETVERIFY=true");
    own.env = {{"HTTP_HOST", "127.0.0.1:8080"}, {"HTTP_ORIGIN", "http://127.0.0.1:8080"},
               {"HTTP_SEC_FETCH_SITE", "same-origin"}, {"SCRIPT_NAME", "/cgi-bin/" + std::string(program) + ".exe"}};
    auto answer = site.inst.run(program, own);
    std::vector<std::string> set;
    for (const auto& h : answer.headers) {
      if (h.rfind("Set-Cookie:", 0) == 0) set.push_back(h);
    }
    ASSERT_FALSE(set.empty()) << answer.output;
    // The one that sets the code is for the whole site.
    EXPECT_NE(set.back().find("; path=/; HttpOnly; SameSite=Strict"), std::string::npos) << set.back();
    for (const auto& line : set) {
      if (line.find("Max-Age=0") == std::string::npos) {
        EXPECT_NE(line.find("; path=/;"), std::string::npos) << line;
      }
    }
    // Setup's login also expires the cookie that earlier versions set for
    // its directory alone, which hid the site's cookie from the center.
    if (std::string(program) == "setup") {
      EXPECT_EQ(set.front(), "Set-Cookie:  X10X=; path=/cgi-bin; Max-Age=0") << answer.output;
    }
  }
}

// Every answer of the administrative programs and of the statistics page
// forbids every frame, keeps its address out of other origins' referrers
// and out of every cache.
TEST(PagePolicy, EveryAnswerOfTheAdministrativeProgramsCarriesIt) {
  const struct {
    const char* program;
    bool post;
    std::string form;
    bool with_code;
    bool popups;
  } cases[] = {
      {"halvik", false, "", true, true},
      {"halvik", false, "ACTION=EDIT&USERNAME=acme", true, true},
      {"halvik", false, "ACTION=options", true, false},
      {"halvik", false, "ACTION=groupings", true, true},
      {"halvik", false, "GETVERIFY=true", false, true},
      {"halvik", true, "SETVERIFY=true&PASSWORD=x", false, true},
      {"halvik", false, "ACTION=options", false, true},   // the unauthorised page
      {"halvik", false, "ACTION=options", false, false},  // its redirect
      {"halvik", false, "TEST=1", false, true},
      {"morrel", true, "USERNAME=thing&URL=x&PASSWORD=java&JAVA=Enabled", true, false},
      {"morrel", true, "USERNAME=acme&URL=x&PASSWORD=remove", true, true},
      {"morrel", true, "USERNAME=..%2Fx&URL=x&PASSWORD=remove", true, true},
      {"morrel", true, "USERNAME=thing&URL=x&PASSWORD=java&JAVA=Enabled", false, true},
      {"quist", true, "USERNAME=acme", true, true},
      {"quist", true, "USERNAME=acme", true, false},
      {"quist", true, "USERNAME=acme", false, true},
      {"setup", false, "", true, true},
      {"setup", false, "ACTION=2", true, true},
      {"setup", false, "ACTION=2", false, true},  // the wizard's login page
      {"setup", true, "SETVERIFY=true&PASSWORD=x", false, true},
      {"setup", false, "ACTION=10&ABS_ADD=%2Fcgi-bin%2F", false, true},
      {"halvik", false, "ACTION=csv", true, true},
      {"morrel", true, "USERNAME=thing&URL=x&PASSWORD=logout", true, true},
      {"stats", false, "", false, true},                                  // the advertiser's login form
      {"stats", true, "USERNAME=acme&PASSWORD=Real-Password", false, true},
      {"stats", true, "USERNAME=acme&PASSWORD=Real-Password&CSV=1", false, true},
      {"stats", true, "USERNAME=acme&PASSWORD=wrong", false, true},
      {"stats", true, "USERNAME=acme", true, true},                       // the STATS button
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.form + (c.with_code ? " with the code" : " without it") +
                 (c.popups ? ", pop-ups" : ", main window"));
    Site site;
    site.inst.write("acme.pas", "Real-Password\n");
    if (!c.popups) site.set_mode({.popups = false});
    CgiRequest r = c.post ? cgitest::post(c.form) : cgitest::get(c.form);
    if (c.with_code) r.cookie = site.inst.cookie_for(CODE);
    auto answer = site.inst.run(c.program, r);
    ASSERT_GE(answer.headers.size(), 1 + cgitest::ADMIN_POLICY_LINES.size()) << answer.output;
    for (const auto& line : cgitest::ADMIN_POLICY_LINES) {
      EXPECT_EQ(std::count(answer.headers.begin(), answer.headers.end(), line), 1) << line << "\n" << answer.output;
    }
  }
}

// The banners are shown inside other sites' pages: the ad server, the image
// and the click endpoints answer without the administration's frame and
// referrer policy (whether a cache may keep them is their own matter).
TEST(PagePolicy, BannerAnswersGoWithoutIt) {
  Site site;
  site.inst.write("acme.url", "http://acme.example/\nhttp://acme.example/b.gif\n\n");
  site.inst.write("acme.alt", "Visit acme\n");
  const struct {
    const char* program;
    CgiRequest request;
  } cases[] = {
      {"zepra", cgitest::get("")},
      {"pictor", cgitest::get("AD=acme")},
      {"redirect", cgitest::get("AD=acme")},
  };
  for (const auto& c : cases) {
    auto answer = site.inst.run(c.program, c.request);
    for (const auto& line : cgitest::ADMIN_POLICY_LINES) {
      if (line == "Cache-Control: no-store") continue;
      EXPECT_EQ(std::count(answer.headers.begin(), answer.headers.end(), line), 0) << c.program << "\n" << answer.output;
    }
  }
}

// Every typed guess leaves one fixed line on standard error (the web
// server's error log), which the fail2ban filter counts: the client's
// address and the program, never what was typed. Typed are the login forms,
// a code typed into VERIFY by hand, and the statistics page's password.
TEST(RefusalLog, EveryTypedGuessWritesOneLine) {
  const char* const ADDRESS = "10.9.8.7";
  const struct {
    const char* what;
    const char* program;
    bool post;
    std::string form;
    bool cookieless;
    const char* presented;  // must not reach the log
  } cases[] = {
      {"login form", "halvik", true, "SETVERIFY=true&PASSWORD=Guess-Number-1", false, "Guess-Number-1"},
      {"VERIFY typed", "halvik", false, "VERIFY=Guess-Number-2", true, "Guess-Number-2"},
      {"VERIFY typed", "morrel", true, "USERNAME=thing&URL=x&PASSWORD=java&VERIFY=Guess-Number-3", true,
       "Guess-Number-3"},
      {"VERIFY typed", "quist", true, "USERNAME=acme&VERIFY=Guess-Number-4", true, "Guess-Number-4"},
      {"VERIFY typed", "morrel", true, "USERNAME=thing&URL=x&PASSWORD=java&VERIFY=Guess-Number-5", true,
       "Guess-Number-5"},
      {"login form", "setup", true, "SETVERIFY=true&PASSWORD=Guess-Number-6", false, "Guess-Number-6"},
      {"wrong password", "stats", true, "USERNAME=acme&PASSWORD=Guess-Number-7", false, "Guess-Number-7"},
      {"unknown account", "stats", true, "USERNAME=nobody&PASSWORD=Guess-Number-8", false, "Guess-Number-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.program) + ": " + c.what);
    Site site;
    site.inst.write("acme.pas", "Real-Password\n");
    if (c.cookieless) site.cookieless();
    CgiRequest r = c.post ? cgitest::post(c.form) : cgitest::get(c.form);
    r.remote_addr = ADDRESS;
    auto answer = site.inst.run(c.program, r);
    EXPECT_EQ(answer.errors, "banner-admin: refused credential from 10.9.8.7 to " + std::string(c.program) + "\n");
    EXPECT_EQ(answer.errors.find(c.presented), std::string::npos);
    EXPECT_FALSE(answer.has_header("Set-Cookie")) << "a failed login sets no cookie\n" << answer.output;
  }
  // The right code typed from an address the check refuses is a refusal
  // too.
  Site site;
  site.inst.write_verify(CODE, true, "192.168.");
  CgiRequest r = cgitest::post("SETVERIFY=true&PASSWORD=" + form_encode(CODE));
  r.remote_addr = ADDRESS;
  auto answer = site.inst.run("halvik", r);
  EXPECT_EQ(answer.errors, "banner-admin: refused credential from 10.9.8.7 to halvik\n");
  EXPECT_EQ(answer.errors.find(CODE), std::string::npos);
  EXPECT_FALSE(answer.has_header("Set-Cookie"));
}

// What is no guess leaves no line that the filter counts: the right
// session, no code at all, and an address that cannot be a log's (it is
// never written as it came).
TEST(RefusalLog, OnlyGuessesAreLoggedAsRefusedCredentials) {
  Site site;
  for (const auto& door : DOORS) {
    SCOPED_TRACE(door.program);
    EXPECT_EQ(site.inst.run(door.program, knock(door, site.inst.cookie_for(CODE))).errors, "");
    EXPECT_EQ(site.inst.run(door.program, knock(door, std::nullopt)).errors, "");
  }
  CgiRequest forged = cgitest::post("SETVERIFY=true&PASSWORD=Guess-Number-9");
  forged.remote_addr = "1.2.3.4\nbanner-admin: refused credential from 5.6.7.8 to halvik";
  EXPECT_EQ(site.inst.run("halvik", forged).errors, "banner-admin: refused credential from unknown to halvik\n");
}

// A cookie that fails is no guess: a browser sends it again with every
// page. It is cleared in the answer and logged once, as a session, not as
// a refused credential; the request after it presents nothing and leaves
// no line.
TEST(RefusalLog, AFailedSessionIsClearedAndLoggedOnceAsASession) {
  const long long now = std::time(nullptr);
  for (const auto& door : DOORS) {
    Site site;
    site.inst.write("session.dat", "5\n");  // an idle time of five minutes
    const std::string line = split_lines(site.inst.read("verify.dat").value_or(""))[0];
    const std::string dir = site.inst.data_dir();
    // A session renewed within the idle time again and again, whose login
    // lies more than 12 hours back.
    const long long login = now - 12 * 3600 - 100;
    std::string long_one = start_session(dir, line, login).value();
    for (long long t = login + 200; t <= login + 12 * 3600; t += 200) long_one = check_session(dir, line, long_one, t).token;
    ASSERT_FALSE(long_one.empty());
    const struct {
      const char* what;
      std::string cookie;
    } cases[] = {
        {"idle for longer than the idle time", "X10X=" + start_session(dir, line, now - 400).value()},
        {"logged in more than 12 hours ago", "X10X=" + long_one},
        {"of another installation", "X10X=" + cgitest::foreign_session_token()},
        {"of the code before", "X10X=" + start_session(dir, hash_code("Old-Code-1").value(), now).value()},
        {"an earlier version's cookie, which held the code", "X10X=" + cookie_escape(olderforms::scrambled_code(CODE))},
        {"the plain code", "X10X=" + std::string(CODE)},
        {"anything", "X10X=GhDa1" + std::string(300, 'z')},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(door.program) + ": " + c.what);
      const auto before = site.inst.snapshot();
      auto answer = site.inst.run(door.program, knock(door, c.cookie));
      EXPECT_FALSE(admitted(answer)) << answer.output;
      EXPECT_EQ(site.inst.snapshot(), before);
      EXPECT_EQ(answer.errors,
                "banner-admin: expired or foreign session from 127.0.0.1 to " + std::string(door.program) + "\n");
      std::vector<std::string> set;
      for (const auto& h : answer.headers) {
        if (h.rfind("Set-Cookie:", 0) == 0) set.push_back(h);
      }
      EXPECT_EQ(set.back(), "Set-Cookie:  X10X=; path=/; Max-Age=0; HttpOnly; SameSite=Strict") << answer.output;
      // The center's login form says why it asks again.
      if (std::string(door.program) == "halvik") {
        EXPECT_NE(answer.body.find("The session has ended"), std::string::npos) << answer.body;
      }
      EXPECT_EQ(site.inst.run(door.program, knock(door, std::nullopt)).errors, "");
    }
    // The session of the idle time itself still counts.
    EXPECT_TRUE(admitted(site.inst.run(door.program, knock(door, "X10X=" + start_session(dir, line, now - 200).value()))));
  }
}

// A code of any length set before still opens every door; only new codes
// need eight characters.
TEST(RefusalLog, ShortCodesSetBeforeKeepWorking) {
  Site site;
  site.inst.write_verify("abc");
  for (const auto& door : DOORS) {
    SCOPED_TRACE(door.program);
    EXPECT_TRUE(admitted(site.inst.run(door.program, knock(door, site.inst.cookie_for("abc")))));
  }
}

// ---------------------------------------------------------------------------
// Sessions instead of the code
// ---------------------------------------------------------------------------

// The code with every byte lowered by each shift the scrambled form used
// (shift 0: the code itself).
std::vector<std::string> forms_of(const std::string& code) {
  std::vector<std::string> forms;
  for (int shift = 0; shift <= 8; ++shift) {
    std::string f;
    for (unsigned char c : code) f += static_cast<char>(static_cast<unsigned char>(c - shift));
    forms.push_back(f);
  }
  return forms;
}

// The shifts of `code` that `text` holds, as it stands or percent-decoded.
std::vector<int> shifts_held(const std::string& text, const std::string& code) {
  std::vector<int> held;
  const auto forms = forms_of(code);
  for (int shift = 0; shift <= 8; ++shift) {
    const std::string& f = forms[static_cast<std::size_t>(shift)];
    if (text.find(f) != std::string::npos || percent_decode(text).find(f) != std::string::npos) held.push_back(shift);
  }
  return held;
}

// A session token out of a Set-Cookie line, or "".
std::string cookie_token(const CgiResult& r) {
  for (const auto& h : r.headers) {
    if (h.rfind("Set-Cookie:  X10X=", 0) == 0 && h.find("Max-Age=0") == std::string::npos) {
      return h.substr(18, h.find(';') - 18);
    }
  }
  return "";
}

// The session a login through halvik starts: the cookie's token, or the
// entry link's in the cookieless mode.
std::string log_in_through_halvik(const Site& site, const std::string& code, CgiResult* answer = nullptr) {
  CgiResult r = site.inst.run("halvik", cgitest::post("SETVERIFY=true&PASSWORD=" + form_encode(code)));
  if (answer) *answer = r;
  if (site.mode().cookie_auth) return cookie_token(r);
  const auto at = r.body.find("halvik.exe?VERIFY=");
  if (at == std::string::npos) return "";
  return r.body.substr(at + 18, r.body.find_first_of("'\"", at) - at - 18);
}

// A request of halvik presenting `token` as the mode carries it.
CgiRequest with_session(const Site& site, CgiRequest r, const std::string& token) {
  if (site.mode().cookie_auth) {
    r.cookie = "X10X=" + token;
  } else {
    std::optional<std::string>& form = r.method == "POST" ? r.body : r.query;
    form = (form && !form->empty() ? *form + "&" : "") + "VERIFY=" + token;
  }
  return r;
}

// In every mode, no answer of a session (the login, the pages with their
// links and forms, a code change) and no file holds any form of the code:
// neither the code nor one of its shifts, as sent or percent-decoded.
TEST(Sessions, NoCookieAddressOrFileHoldsTheCode) {
  for (const auto& mode : admintest::ALL_MODES) {
    SCOPED_TRACE(admintest::mode_name(mode));
    Site site;
    site.set_mode(mode);
    // An earlier version's verify.dat: the login stores the code hashed.
    site.inst.write("verify.dat", olderforms::scrambled_code(CODE, 3) + "\nDISABLED\n\n");
    CgiResult login;
    const std::string token = log_in_through_halvik(site, CODE, &login);
    ASSERT_TRUE(is_session_token(token)) << login.output;
    EXPECT_EQ(shifts_held(login.output, CODE), std::vector<int>{}) << login.output;
    for (const char* query : {"", "ACTION=options", "ACTION=EDIT&USERNAME=acme", "ACTION=groupings", "ACTION=banners",
                              "ACTION=newaccount", "ACTION=VIEW&USERNAME=acme", "ACTION=csv"}) {
      SCOPED_TRACE(query);
      const CgiResult page = site.inst.run("halvik", with_session(site, cgitest::get(query), token));
      EXPECT_EQ(page.status, 0) << page.output;
      EXPECT_EQ(shifts_held(page.output, CODE), std::vector<int>{});
    }
    const std::string new_code = "Next-Code-42";
    const CgiResult change = site.inst.run(
        "morrel", with_session(site, cgitest::post("USERNAME=" + new_code + "&URL=x&PASSWORD=verify"), token));
    EXPECT_EQ(change.header("Location").rfind("/cgi-bin/halvik.exe", 0), 0u) << change.output;
    EXPECT_EQ(shifts_held(change.output, new_code), std::vector<int>{}) << change.output;
    for (const auto& [name, content] : site.inst.snapshot()) {
      EXPECT_EQ(shifts_held(content, CODE), std::vector<int>{}) << name;
      EXPECT_EQ(shifts_held(content, new_code), std::vector<int>{}) << name;
    }
  }
}

// verify.dat of an earlier version (the code plain, or scrambled with any
// shift) logs in through every login, and the login stores the code hashed,
// with the address check as it was; a wrong code leaves the file alone.
TEST(Sessions, OlderStoredCodeLogsInAndIsStoredHashed) {
  std::vector<std::pair<std::string, std::string>> older = {{"plain", CODE}};
  for (int shift = 1; shift <= 8; ++shift) {
    older.emplace_back("scrambled, shift " + std::to_string(shift), olderforms::scrambled_code(CODE, shift));
  }
  const struct {
    const char* what;
    const char* program;
    bool cookieless;
  } logins[] = {{"the center's login", "halvik", false}, {"setup's login", "setup", false},
                {"VERIFY typed by hand", "halvik", true}};
  for (const auto& [form, line] : older) {
    for (const auto& l : logins) {
      SCOPED_TRACE(form + ", " + l.what);
      Site site;
      if (l.cookieless) site.cookieless();
      const std::string tail = "ENABLED\n127.0.0.\n";
      site.inst.write("verify.dat", line + "\n" + tail);
      const auto typed = [&](const std::string& code) {
        return l.cookieless ? site.inst.run(l.program, cgitest::get("VERIFY=" + form_encode(code)))
                            : site.inst.run(l.program, cgitest::post("SETVERIFY=true&PASSWORD=" + form_encode(code)));
      };
      EXPECT_FALSE(is_session_token(cookie_token(typed("Right-Code-8"))));
      EXPECT_EQ(site.inst.read("verify.dat"), line + "\n" + tail);

      const CgiResult r = typed(CODE);
      const std::string verify = site.inst.read("verify.dat").value_or("");
      const std::string stored = verify.substr(0, verify.find('\n'));
      EXPECT_EQ(stored_code_form(stored), StoredCodeForm::hashed) << verify;
      EXPECT_TRUE(code_matches(stored, CODE));
      EXPECT_EQ(verify.substr(verify.find('\n') + 1), tail);
      EXPECT_EQ(shifts_held(verify, CODE), std::vector<int>{});
      // The session the login started counts against the rewritten file.
      if (l.cookieless) {
        EXPECT_NE(r.body.find("TOTALS"), std::string::npos) << r.output;
        const auto at = r.body.find("VERIFY=");
        ASSERT_NE(at, std::string::npos);
        const std::string token = r.body.substr(at + 7, r.body.find_first_of("'\"&", at) - at - 7);
        EXPECT_NE(site.inst.run("halvik", cgitest::get("VERIFY=" + token)).body.find("TOTALS"), std::string::npos);
      } else {
        const std::string token = cookie_token(r);
        ASSERT_TRUE(is_session_token(token)) << r.output;
        EXPECT_TRUE(admitted(site.inst.run(l.program, knock(DOORS[std::string(l.program) == "setup" ? 3 : 0],
                                                              "X10X=" + token))));
      }
    }
  }
}

// The Log out button of the main table ends every session: the one that
// pressed it and every other browser's. The answer clears the cookie and
// leads to the login; a new login works.
TEST(Sessions, LogOutEndsEverySession) {
  for (const auto& mode : admintest::ALL_MODES) {
    SCOPED_TRACE(admintest::mode_name(mode));
    Site site;
    site.set_mode(mode);
    const std::string mine = log_in_through_halvik(site, CODE), other = log_in_through_halvik(site, CODE);
    ASSERT_NE(mine, other);
    const CgiResult table = site.inst.run("halvik", with_session(site, cgitest::get(""), mine));
    std::optional<htmlscan::Form> button;
    for (const auto& f : htmlscan::forms(table.body)) {
      if (f.value("PASSWORD") == std::optional<std::string>("logout")) button = f;
    }
    ASSERT_TRUE(button) << table.body;
    EXPECT_EQ(button->tag.get("action"), "/cgi-bin/morrel.exe");
    std::string fields;
    for (const auto& field : button->fields) {
      if (!field.get("name").empty()) fields += (fields.empty() ? "" : "&") + field.get("name") + "=" + form_encode(field.get("value"));
    }
    CgiRequest press = cgitest::post(fields);
    if (mode.cookie_auth) press.cookie = "X10X=" + mine;
    const CgiResult out = site.inst.run("morrel", press);
    EXPECT_EQ(out.header("Location"), "/cgi-bin/halvik.exe") << out.output;
    EXPECT_TRUE(out.has_header("Set-Cookie"));
    EXPECT_EQ(out.header("Set-Cookie"), "X10X=; path=/; Max-Age=0; HttpOnly; SameSite=Strict");
    EXPECT_NE(site.inst.read("audit.log").value_or("").find("\tmorrel\tsessions ended\t"), std::string::npos);
    for (const std::string& ended : {mine, other}) {
      const CgiResult r = site.inst.run("halvik", with_session(site, cgitest::get(""), ended));
      EXPECT_EQ(r.body.find("TOTALS"), std::string::npos) << r.output;
    }
    const std::string again = log_in_through_halvik(site, CODE);
    EXPECT_NE(site.inst.run("halvik", with_session(site, cgitest::get(""), again)).body.find("TOTALS"), std::string::npos);
  }
}

// A session is renewed by a request more than a minute after it was last:
// the cookie is set again, and the cookieless pages carry the renewed
// token, which counts; the idle time runs from then on.
TEST(Sessions, AnOlderSessionIsRenewed) {
  const long long now = std::time(nullptr);
  for (bool cookie_auth : {true, false}) {
    Site site;
    site.set_mode({.popups = false, .cookie_auth = cookie_auth});
    const std::string line = split_lines(site.inst.read("verify.dat").value_or(""))[0];
    const std::string old = start_session(site.inst.data_dir(), line, now - 600).value();
    const CgiResult r = site.inst.run("halvik", with_session(site, cgitest::get(""), old));
    ASSERT_NE(r.body.find("TOTALS"), std::string::npos) << r.output;
    std::string renewed;
    if (cookie_auth) {
      renewed = cookie_token(r);
      EXPECT_NE(r.header("Set-Cookie").find("; path=/; HttpOnly; SameSite=Strict"), std::string::npos);
    } else {
      EXPECT_FALSE(r.has_header("Set-Cookie"));
      const auto carried = htmlscan::hidden_values(r.body, "VERIFY");
      ASSERT_FALSE(carried.empty());
      renewed = carried[0];
      EXPECT_EQ(r.body.find(old), std::string::npos) << "every link carries the renewed session";
    }
    ASSERT_TRUE(is_session_token(renewed)) << r.output;
    EXPECT_NE(renewed, old);
    EXPECT_EQ(check_session(site.inst.data_dir(), line, renewed, now).state, SessionState::current);
    // A session used within the minute is carried on as it is.
    const CgiResult again = site.inst.run("halvik", with_session(site, cgitest::get(""), renewed));
    EXPECT_FALSE(again.has_header("Set-Cookie")) << again.output;
  }
}

}  // namespace
