// Credentials and page guards of the administrative programs (halvik,
// morrel, quist, setup), run as the web server runs them: what a stored code
// authorises, the address prefix, the X10X cookie, the headers that keep the
// pages out of other sites' frames, and the line a refusal leaves in the
// error log.
#include <gtest/gtest.h>

#include "admin_site.h"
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

std::string cookie_of(const std::string& code) { return Installation::cookie_for(code); }

// An empty, missing or unreadable stored code lets nobody in, whatever is
// presented: not the scrambled form of the empty code, not an empty field.
TEST(StoredCode, EmptyStoredCodeAuthorisesNobody) {
  const struct {
    const char* what;
    std::string verify_dat;
  } stored[] = {
      {"empty first line", "\nDISABLED\n\n"},
      {"empty file", ""},
      {"scrambled empty code", encode_cookie("") + "\nDISABLED\n\n"},
  };
  const struct {
    const char* what;
    std::optional<std::string> cookie;
    std::optional<std::string> verify;  // cookieless mode when set
  } presented[] = {
      {"cookie with the scrambled empty code", cookie_of(""), std::nullopt},
      {"cookie GhDa1", std::string("X10X=GhDa1"), std::nullopt},
      {"empty VERIFY field", std::nullopt, std::string("")},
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
      CgiRequest r = knock(door, cookie_of(CODE));
      r.remote_addr = c.address;
      const auto before = site.inst.snapshot();
      EXPECT_FALSE(admitted(site.inst.run(door.program, r)));
      EXPECT_EQ(site.inst.snapshot(), before);
    }
  }
  // The prefix itself still admits the addresses it begins.
  Site site;
  site.inst.write_verify(CODE, true, "192.168.");
  CgiRequest r = knock(DOORS[0], cookie_of(CODE));
  r.remote_addr = "192.168.1.7";
  EXPECT_TRUE(admitted(site.inst.run("halvik", r)));
}

// The cookie header is read as name=value pairs: only the cookie named
// exactly X10X presents a code.
TEST(LoginCookie, OnlyTheCookieNamedX10XCounts) {
  const std::string right = cookie_escape(encode_cookie(CODE));
  const struct {
    std::string header;
    bool admitted;
  } cases[] = {
      {"X10Xold=" + cookie_escape(encode_cookie("old-code")) + "; X10X=" + right, true},
      {"X10Xold=stale; X10X=" + right, true},
      {"notX10X=" + right, false},
      {"MyX10X=" + right + "; other=1", false},
  };
  for (const auto& c : cases) {
    for (const auto& door : DOORS) {
      SCOPED_TRACE(c.header + " " + door.program);
      Site site;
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

// Every answer of the administrative programs forbids every frame and keeps
// its address out of other origins' referrers.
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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.form + (c.with_code ? " with the code" : " without it") +
                 (c.popups ? ", pop-ups" : ", main window"));
    Site site;
    if (!c.popups) site.set_mode({.popups = false});
    CgiRequest r = c.post ? cgitest::post(c.form) : cgitest::get(c.form);
    if (c.with_code) r.cookie = cookie_of(CODE);
    auto answer = site.inst.run(c.program, r);
    ASSERT_GE(answer.headers.size(), 1 + cgitest::ADMIN_POLICY_LINES.size()) << answer.output;
    for (const auto& line : cgitest::ADMIN_POLICY_LINES) {
      EXPECT_EQ(std::count(answer.headers.begin(), answer.headers.end(), line), 1) << line << "\n" << answer.output;
    }
  }
}

// The banners are shown inside other sites' pages: the ad server, the image
// and the click endpoints answer without the administration's policy.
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
      EXPECT_EQ(std::count(answer.headers.begin(), answer.headers.end(), line), 0) << c.program << "\n" << answer.output;
    }
  }
}

// Every refused credential leaves one fixed line on standard error (the
// web server's error log): the client's address and the program, never what
// was presented.
TEST(RefusalLog, EveryRefusedCredentialWritesOneLine) {
  const char* const ADDRESS = "10.9.8.7";
  const struct {
    const char* what;
    const char* program;
    bool post;
    std::string form;
    std::optional<std::string> cookie;
    bool cookieless;
    const char* presented;  // must not reach the log
  } cases[] = {
      {"wrong cookie", "halvik", false, "", cookie_of("Guess-Number-1"), false, "Guess-Number-1"},
      {"wrong VERIFY", "halvik", false, "VERIFY=Guess-Number-2", std::nullopt, true, "Guess-Number-2"},
      {"wrong cookie", "morrel", true, "USERNAME=thing&URL=x&PASSWORD=java&JAVA=Enabled", cookie_of("Guess-Number-3"),
       false, "Guess-Number-3"},
      {"wrong VERIFY", "morrel", true, "USERNAME=thing&URL=x&PASSWORD=java&VERIFY=Guess-Number-4", std::nullopt, true,
       "Guess-Number-4"},
      {"wrong cookie", "quist", true, "USERNAME=acme", cookie_of("Guess-Number-5"), false, "Guess-Number-5"},
      {"wrong cookie", "setup", false, "ACTION=2", cookie_of("Guess-Number-6"), false, "Guess-Number-6"},
      {"wrong password", "stats", true, "USERNAME=acme&PASSWORD=Guess-Number-7", std::nullopt, false,
       "Guess-Number-7"},
      {"unknown account", "stats", true, "USERNAME=nobody&PASSWORD=Guess-Number-8", std::nullopt, false,
       "Guess-Number-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.program) + ": " + c.what);
    Site site;
    site.inst.write("acme.pas", "Real-Password\n");
    if (c.cookieless) site.cookieless();
    CgiRequest r = c.post ? cgitest::post(c.form) : cgitest::get(c.form);
    r.cookie = c.cookie;
    r.remote_addr = ADDRESS;
    auto answer = site.inst.run(c.program, r);
    EXPECT_EQ(answer.errors, "banner-admin: refused credential from 10.9.8.7 to " + std::string(c.program) + "\n");
    EXPECT_EQ(answer.errors.find(c.presented), std::string::npos);
  }
  // The right code from an address the check refuses is a refusal too.
  Site site;
  site.inst.write_verify(CODE, true, "192.168.");
  CgiRequest r = cgitest::get("");
  r.cookie = cookie_of(CODE);
  r.remote_addr = ADDRESS;
  auto answer = site.inst.run("halvik", r);
  EXPECT_EQ(answer.errors, "banner-admin: refused credential from 10.9.8.7 to halvik\n");
  EXPECT_EQ(answer.errors.find(CODE), std::string::npos);
}

// What is no guess leaves no line: the right code, no code at all, and an
// address that cannot be a log's (it is never written as it came).
TEST(RefusalLog, OnlyGuessesAreLogged) {
  Site site;
  for (const auto& door : DOORS) {
    SCOPED_TRACE(door.program);
    EXPECT_EQ(site.inst.run(door.program, knock(door, cookie_of(CODE))).errors, "");
    EXPECT_EQ(site.inst.run(door.program, knock(door, std::nullopt)).errors, "");
  }
  CgiRequest forged = cgitest::get("");
  forged.cookie = cookie_of("Guess-Number-9");
  forged.remote_addr = "1.2.3.4\nbanner-admin: refused credential from 5.6.7.8 to halvik";
  EXPECT_EQ(site.inst.run("halvik", forged).errors, "banner-admin: refused credential from unknown to halvik\n");
}

// A code of any length set before still opens every door; only new codes
// need eight characters.
TEST(RefusalLog, ShortCodesSetBeforeKeepWorking) {
  Site site;
  site.inst.write_verify("abc");
  for (const auto& door : DOORS) {
    SCOPED_TRACE(door.program);
    EXPECT_TRUE(admitted(site.inst.run(door.program, knock(door, cookie_of("abc")))));
  }
}

}  // namespace
