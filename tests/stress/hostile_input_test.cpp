// Hostile requests against every program: path traversal, absolute paths,
// backslashes, NUL and control bytes, huge fields and bodies, malformed
// escapes, missing and duplicate fields, wrong methods, wrong or absent
// cookies. Each gets a clear answer and no crash (no exit by a signal, no
// sanitizer report). A request that is not a valid authorised change leaves
// the whole installation (data directory, global.dat, banners) as it was;
// one that is may change the data directory and global.dat only. The
// canary files beside the data directory, which a traversing name would
// reach, are never read, changed or removed.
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
#include "stress_support.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

enum class May { ChangeNothing, ChangeData };

struct Hostile {
  std::string program;
  cgitest::CgiRequest request;
  May may;
  std::string label;
};

// Values for a name-bearing field, as they stand in the request text.
// "{ROOT}" becomes the installation's directory (an absolute path).
const char* const HOSTILE_VALUES[] = {
    "..%2Fcanary",
    "../canary",
    "..%5Ccanary",
    "..\\canary",
    "%2e%2e%2fcanary",
    "..%252Fcanary",
    "%C0%AE%C0%AE%2Fcanary",
    "{ROOT}%2Fcanary",
    "%2Fcanary",
    "..%2F..%2F..%2F..%2F..%2F..%2Fetc%2Fpasswd",
    "canary%00.inf",
    "acme%00..%2Fcanary",
    "a%0Ab",
    "a%0D%0Ab",
    "%01%02%7F",
    "%1B%5B2J",
    "%",
    "%G1",
    "%%2F",
    "%2",
    "..",
    ".",
    "",
    "+..%2Fcanary",
    "%2F..%2F..%2Fcanary.",
};

struct Template {
  const char* program;
  const char* method;
  const char* text;  // "{}" stands for the hostile value
  bool authorised;   // presents the administrator's code
  // When the request is a valid change (a display, a click, a save).
  enum { Never, WithPlainName, WithGroupName, Always } changes;
};

// Every field that names a file or a group.
const Template TEMPLATES[] = {
    {"pictor", "GET", "AD={}", false, Template::WithPlainName},
    {"pictor", "GET", "AD={}&LOG=OFF", false, Template::Never},
    // A click without a usable AD is the remembered display's.
    {"redirect", "GET", "AD={}", false, Template::Always},
    {"stats", "POST", "USERNAME={}&PASSWORD=canary.pas", false, Template::Never},
    {"stats", "POST", "USERNAME={}&PASSWORD=canary.pas&CSV=1", false, Template::Never},
    {"vitrine", "GET", "group={}", false, Template::Never},
    {"halvik", "GET", "ACTION=csv&MONTH={}&YEAR={}", true, Template::Never},
    {"halvik", "GET", "ACTION=EDIT&USERNAME={}", true, Template::Never},
    {"halvik", "GET", "ACTION=VIEW&USERNAME={}", true, Template::Never},
    {"halvik", "GET", "ACTION=EDITGROUP&USERNAME=acme&GROUP={}", true, Template::Never},
    {"halvik", "GET", "ACTION={}", true, Template::Never},
    {"halvik", "GET", "ACTION=EDIT&USERNAME={}", false, Template::Never},
    {"morrel", "POST", "USERNAME={}&PASSWORD=pw&URL=x&ACTION=NEW&ALT=a&DEFPOOL=1", true, Template::WithPlainName},
    {"morrel", "POST", "USERNAME={}&PASSWORD=pw&URL=x&ALT=a", true, Template::WithPlainName},
    {"morrel", "POST", "USERNAME={}&PASSWORD=remove&URL=x", true, Template::WithPlainName},
    {"morrel", "POST", "USERNAME={}&PASSWORD=restore&URL=x", true, Template::WithPlainName},
    {"morrel", "POST", "USERNAME={}&PASSWORD=newgroup&URL=x", true, Template::WithGroupName},
    {"morrel", "POST", "USERNAME={}&PASSWORD=removegroup&URL=x", true, Template::WithGroupName},
    {"morrel", "POST", "USERNAME={}&PASSWORD=restoregroup&URL=x", true, Template::WithGroupName},
    {"morrel", "POST", "USERNAME=acme&PASSWORD=addtogroup&URL={}", true, Template::WithGroupName},
    {"morrel", "POST", "USERNAME={}&PASSWORD=addtogroup&URL=sports", true, Template::WithPlainName},
    {"morrel", "POST", "USERNAME=acme&PASSWORD=removefromgroup&URL={}", true, Template::WithGroupName},
    {"morrel", "POST", "USERNAME=any&URL=Any&PASSWORD={}&ACTION=editgroup&acme_1=on", true, Template::WithGroupName},
    {"morrel", "POST", "USERNAME={}&PASSWORD=pw&URL=x&ACTION=NEW", false, Template::Never},
    {"quist", "POST", "USERNAME={}", true, Template::WithPlainName},
    {"quist", "POST", "USERNAME={}", false, Template::Never},
    {"setup", "GET", "ACTION=8&LOGS={}&ABS_ADD=x&LOGO=x&GRAPHBAR=x&REDIRECT=x&ABS_BANNER={}", true, Template::Never},
    {"setup", "GET", "ACTION=9&LOGS={}&ABS_ADD=x&LOGO=x&GRAPHBAR=x&REDIRECT=x&ABS_BANNER={}", false, Template::Never},
};

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
  return s;
}

// The value a program takes from `encoded`, decoded by the shared runtime
// itself.
std::string decoded(const std::string& encoded) {
  query_string = "&X=" + encoded;
  std::string v = parse_or_empty("X");
  query_string.clear();
  return v;
}

// Whether a request of a kind that changes data may do so with this
// value: only with a name that gives a file name of the data directory (a
// group name may be a path: /a/b is the group file a_b.grp).
May may_for(const std::string& value, const Template& t) {
  if (t.changes == Template::Never) return May::ChangeNothing;
  if (t.changes == Template::Always) return May::ChangeData;
  std::string name = decoded(value);
  check_for_spaces(name);
  if (t.changes == Template::WithGroupName) name = get_group_file_name(name);
  return is_plain_name(name) && name.find_first_of(" ") == std::string::npos ? May::ChangeData : May::ChangeNothing;
}

cgitest::CgiRequest request_for(const cgitest::Installation& inst, const std::string& method, const std::string& text,
                                bool authorised) {
  cgitest::CgiRequest r = method == "POST" ? cgitest::post(text) : cgitest::get(text);
  if (authorised) r.cookie = stress::admin_cookie(inst);
  return r;
}

class HostileInput : public ::testing::Test {
 protected:
  void SetUp() override {
    stress::populate(inst);
    // Sanitizer reports of the programs go to files, one per report.
    reports_dir = inst.root() + "-sanitizer";
    fs::create_directories(reports_dir);
    for (const char* var : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
      const char* old = std::getenv(var);
      saved_options.emplace_back(var, old ? old : "");
      std::string v = (old && *old ? std::string(old) + ":" : "") + "log_path=" + reports_dir + "/" + var;
      setenv(var, v.c_str(), 1);
    }
  }
  void TearDown() override {
    for (const auto& [var, old] : saved_options) setenv(var.c_str(), old.c_str(), 1);
    fs::remove_all(reports_dir);
  }

  std::vector<Hostile> name_field_cases() const {
    std::vector<Hostile> cases;
    for (const auto& t : TEMPLATES) {
      for (const char* raw : HOSTILE_VALUES) {
        const std::string value = replace_all(raw, "{ROOT}", form_encode(inst.root()));
        const std::string text = replace_all(t.text, "{}", value);
        cgitest::CgiRequest r = request_for(inst, t.method, text, t.authorised);
        if (std::string(t.program) == "pictor" || std::string(t.program) == "redirect") r.path_info = "/7";
        cases.push_back({t.program, r, may_for(value, t),
                         std::string(t.authorised ? "authorised " : "") + t.program + " " + t.method + " " + text});
      }
    }
    return cases;
  }

  // The page addresses and arguments of the ad server.
  std::vector<Hostile> ad_server_cases() const {
    std::vector<Hostile> cases;
    const std::string root_canary = inst.root() + "/canary";
    for (const std::string& page : {std::string("/../canary"), std::string("/..\\canary"), std::string("/../../etc/passwd"),
                                    root_canary, std::string("//canary"), std::string("/\x01\x1b[2J"),
                                    std::string(5000, '/'), std::string(70000, 'a')}) {
      for (const char* var : {"PATH_INFO", "DOCUMENT_URI", "QUERY_STRING"}) {
        cgitest::CgiRequest r;
        r.env[var] = page;
        cases.push_back({"zepra", r, May::ChangeNothing, std::string("zepra ") + var + "=" + page.substr(0, 40)});
      }
    }
    // The banner for pages of other sites takes the page from its Referer.
    for (const std::string& page : {std::string("/../canary"), std::string("/%2E%2E%2Fcanary"), std::string("/..%5Ccanary"),
                                    std::string("/%00canary"), std::string("/%"), std::string(70000, '/')}) {
      for (const char* mode : {"/script", "/frame"}) {
        cgitest::CgiRequest r;
        r.path_info = mode;
        r.env["HTTP_HOST"] = "ads.example";
        r.env["HTTP_REFERER"] = "http://ads.example" + page;
        cases.push_back({"vitrine", r, May::ChangeNothing, std::string("vitrine") + mode + " Referer " + page.substr(0, 40)});
      }
    }
    for (const std::string& arg : {std::string("../canary"), std::string("..\\canary"), root_canary,
                                   std::string("canary\x01"), std::string(), std::string(10000, 'g')}) {
      cgitest::CgiRequest r;
      r.args = {arg};
      cases.push_back({"zepra", r, May::ChangeNothing, "zepra argument " + arg.substr(0, 40)});
    }
    return cases;
  }

  // Requests whose shape is wrong, for every program that reads a request.
  std::vector<Hostile> malformed_cases() const {
    std::vector<Hostile> cases;
    const std::string good_cookie = stress::admin_cookie(inst);
    for (const char* program : {"pictor", "redirect", "stats", "halvik", "morrel", "quist", "setup"}) {
      auto add = [&](cgitest::CgiRequest r, const std::string& label, May may = May::ChangeNothing) {
        cases.push_back({program, std::move(r), may, std::string(program) + " " + label});
      };
      cgitest::CgiRequest big = cgitest::post("USERNAME=acme&PASSWORD=remove&URL=" + std::string(64 * 1024, 'x'));
      big.cookie = good_cookie;
      add(big, "authorised body of 64 KiB + a bit");
      cgitest::CgiRequest exact = cgitest::post(std::string(64 * 1024 + 1, 'A'));
      exact.cookie = good_cookie;
      add(exact, "authorised body of 64 KiB + 1");
      add(cgitest::get(std::string(64 * 1024 + 1, 'A')), "query string of 64 KiB + 1");
      for (const char* length : {"999999999", "-1", "abc", "18446744073709551617", ""}) {
        cgitest::CgiRequest r = cgitest::post("USERNAME=acme&PASSWORD=remove&URL=x");
        r.content_length = length;
        r.cookie = good_cookie;
        add(r, std::string("CONTENT_LENGTH ") + length, May::ChangeData);
      }
      for (const char* method : {"PUT", "DELETE", "HEAD", "", "GET\r\nX: y"}) {
        cgitest::CgiRequest r = cgitest::post("USERNAME=acme&PASSWORD=remove&URL=x");
        r.method = method;
        add(r, std::string("method ") + method);
      }
      for (const char* body : {"", "&&&", "=", "USERNAME", "USERNAME=", "=acme", "%", "USERNAME=%", "&=&=&"}) {
        // An absent field reads as empty: "USERNAME=%" saves an account "%".
        cgitest::CgiRequest r = cgitest::post(body);
        r.cookie = good_cookie;
        add(r, std::string("body ") + body, May::ChangeData);
      }
      cgitest::CgiRequest dup = cgitest::post("USERNAME=..%2Fcanary&USERNAME=acme&PASSWORD=remove&PASSWORD=restore&URL=x");
      dup.cookie = good_cookie;
      add(dup, "duplicate fields, the first hostile");
      cgitest::CgiRequest dup2 = cgitest::post("USERNAME=acme&USERNAME=..%2Fcanary&PASSWORD=remove&URL=x");
      dup2.cookie = good_cookie;
      add(dup2, "duplicate fields, the second hostile", May::ChangeData);
      for (const std::string& c : {std::string("X10X="), std::string("X10X=%%%%"), std::string("X10X=GhDa9") + std::string(300, 'z'), "X10X=" + std::string(stress::CODE),
                                   std::string(10000, 'X'), "X10X=" + std::string(5000, '%'), std::string("X10X"),
                                   std::string("a=b; X10X=wrong; X10X=") + good_cookie.substr(5),
                                   inst.cookie_for("stress-Code-8")}) {
        cgitest::CgiRequest r = cgitest::post("USERNAME=acme&PASSWORD=remove&URL=x");
        r.cookie = c;
        add(r, "cookie " + c.substr(0, 40));
      }
      cgitest::CgiRequest verify_field = cgitest::post("USERNAME=acme&PASSWORD=remove&URL=x&VERIFY=" + std::string(stress::CODE));
      add(verify_field, "code in VERIFY while the cookie mode is on");
    }
    return cases;
  }

  void check_all(const std::vector<Hostile>& cases);

  cgitest::Installation inst;
  stress::Canaries canaries{inst.root()};
  std::string reports_dir;
  std::vector<std::pair<std::string, std::string>> saved_options;
};

// The installation outside the data directory and global.dat.
std::map<std::string, std::string> outside_data(std::map<std::string, std::string> digest) {
  std::erase_if(digest, [](const auto& e) { return e.first.starts_with("/data/") || e.first == "/cgi-bin/global.dat"; });
  return digest;
}

// The digest without the summaries of closed days of the accounts listed
// in quenby.dat: every reader of totals may bring those up to date, which
// changes no figure.
std::map<std::string, std::string> without_summaries(std::map<std::string, std::string> digest) {
  std::istringstream listed(digest.count("/data/quenby.dat") ? digest["/data/quenby.dat"] : "");
  for (std::string name; std::getline(listed, name);) digest.erase("/data/" + name + ".sum");
  return digest;
}

bool answers_clearly(const cgitest::CgiResult& r) {
  for (const auto& h : r.headers) {
    // Header names are compared without regard to case, as HTTP does.
    std::string name = h.substr(0, h.find(':') + 1);
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name == "content-type:" || name == "location:" || name == "status:") return true;
  }
  return false;
}

// Runs every case and checks what it may and may not have done.
void HostileInput::check_all(const std::vector<Hostile>& cases) {
  int changed = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label.substr(0, 300));
    const auto before = stress::tree_digest(inst.root());
    auto r = inst.run(c.program, c.request);
    ASSERT_LT(r.status, 128) << "ended by signal " << r.status - 128;
    ASSERT_TRUE(fs::is_empty(reports_dir)) << "sanitizer report in " << reports_dir;
    if (c.program == "zepra" && !c.request.args.empty()) {
      EXPECT_NE(r.output.find("<!-- GROUP="), std::string::npos) << r.output;
    } else {
      EXPECT_TRUE(answers_clearly(r)) << r.output.substr(0, 500);
    }
    const auto after = stress::tree_digest(inst.root());
    if (c.may == May::ChangeNothing) {
      ASSERT_EQ(without_summaries(after), without_summaries(before)) << r.output.substr(0, 500);
    } else {
      ASSERT_EQ(outside_data(after), outside_data(before)) << r.output.substr(0, 500);
      if (after != before) ++changed;
    }
    ASSERT_EQ(canaries.disturbed(), "") << r.output.substr(0, 500);
  }
  std::cout << "[figure] " << ::testing::UnitTest::GetInstance()->current_test_info()->name() << ": " << cases.size()
            << " hostile requests, " << changed << " of them valid changes inside the data directory, canary reads "
            << (canaries.reads_detected() ? "detected" : "not detectable here (noatime)") << "\n";
}

TEST_F(HostileInput, NameFieldsOfEveryProgram) { check_all(name_field_cases()); }

TEST_F(HostileInput, PageAddressesAndArgumentsOfTheAdServer) { check_all(ad_server_cases()); }

TEST_F(HostileInput, MalformedRequestsCookiesAndMethods) { check_all(malformed_cases()); }

}  // namespace
