// admin_session.h: the administrator's installation (admin_site.h) as the
// tests of the programs that change data use it, and the answers and
// refusals those programs give.
#pragma once

#include <gtest/gtest.h>

#include "admin_site.h"
#include "audit_log.h"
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
#include <string>
#include <vector>

namespace updatertest {

constexpr const char* CODE = "s3cret-Code";

using admintest::ALL_MODES;
using admintest::Mode;

inline std::string mode_name(const ::testing::TestParamInfo<Mode>& info) {
  return std::string(info.param.popups ? "Popups" : "MainWindow") + (info.param.cookie_auth ? "Cookie" : "Verify");
}

// The administrator's installation with the accounts acme and blank and no
// group, and the answers the updater and the log reset give.
class AdminSession : public admintest::AdminSite {
 public:
  explicit AdminSession(Mode mode) : AdminSite(CODE, mode) {
    inst.write("quenby.dat", "acme\nblank\n");
    inst.write("quengrp.dat", "");
    inst.write("defaultgp.grp", "blank\n");
  }

  cgitest::CgiResult morrel(const std::string& body) const { return post("morrel", body); }

  // The halvik address the answers lead to.
  std::string halvik(const std::string& query = "") const {
    std::string address = "/cgi-bin/halvik.exe" + query;
    if (!mode().cookie_auth) address += std::string(query.empty() ? "?" : "&") + "VERIFY=" + session();
    return address;
  }
  std::string location_main() const { return "Location:  " + halvik() + "\n" + cgitest::ADMIN_POLICY + "\n"; }
  std::string location_groupings() const {
    return "Location:  " + halvik("?ACTION=groupings") + "\n" + cgitest::ADMIN_POLICY + "\n";
  }
  std::string global_dat() const { return read_whole_file(inst.workdir() + "/global.dat").value_or("<missing>"); }
};

// Answers of the account updater.
enum class Answer { LocationMain, LocationGroupings, Close, ReloadMain, ReloadGroupings };

// The answer without the cookie that carries the notice of the change to
// the next page (the answer itself is the document's).
inline std::string without_notice(const std::string& output) {
  const std::string notice = "Set-Cookie:  NOTICE=";
  if (output.rfind(notice, 0) != 0) return output;
  return output.substr(output.find('\n') + 1);
}

inline void expect_answer(const AdminSession& s, const cgitest::CgiResult& r, Answer expected) {
  ASSERT_EQ(r.status, 0) << r.output;
  switch (expected) {
    case Answer::LocationMain: EXPECT_EQ(without_notice(r.output), s.location_main()); return;
    case Answer::LocationGroupings: EXPECT_EQ(without_notice(r.output), s.location_groupings()); return;
    default: break;
  }
  ASSERT_FALSE(r.has_header("Location")) << r.output;
  std::vector<std::string> headers;
  for (const auto& h : r.headers) {
    if (h.rfind("Set-Cookie:  NOTICE=", 0) != 0) headers.push_back(h);
  }
  EXPECT_EQ(headers, cgitest::html_headers()) << r.output;
  EXPECT_NE(r.body.find("function clickclose()"), std::string::npos) << r.body;
  const std::string reload_call = "runSubmitgroups('main', '";
  if (expected == Answer::Close) {
    EXPECT_NE(r.body.find("onLoad=\"clickclose()\""), std::string::npos) << r.body;
    EXPECT_EQ(r.body.find(reload_call), std::string::npos) << r.body;
    return;
  }
  std::string target = expected == Answer::ReloadMain ? s.halvik() : s.halvik("?ACTION=groupings");
  EXPECT_NE(r.body.find("function runSubmitgroups(target, file)"), std::string::npos) << r.body;
  EXPECT_NE(r.body.find("window.open(file, target)"), std::string::npos) << r.body;
  EXPECT_NE(r.body.find("onLoad=\"" + reload_call + target + "'); clickclose() \""), std::string::npos) << r.body;
}

// The answer of an action that closes the pop-up, or goes back by Location.
inline Answer popup_or(const AdminSession& s, Answer popup, Answer location) {
  return s.mode().popups ? popup : location;
}

// A short error page and not a redirect. It sets no cookie; it may clear
// one that failed.
inline void expect_refusal(const cgitest::CgiResult& r, const std::string& text) {
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(r.has_header("Location")) << r.output;
  EXPECT_TRUE(!r.has_header("Set-Cookie") ||
              r.header("Set-Cookie") == "X10X=; path=/; Max-Age=0; HttpOnly; SameSite=Strict")
      << r.output;
  EXPECT_EQ(r.header("Content-type"), "text/html") << r.output;
  // A short error page, or the refused account form again with its
  // messages.
  EXPECT_TRUE(r.body.find("ERROR") != std::string::npos || r.body.find("Nothing was saved.") != std::string::npos)
      << r.body;
  EXPECT_NE(r.body.find(text), std::string::npos) << r.body;
}

// The words that select an action when the other forms post them in
// PASSWORD (the options page, the group pages, the account list).
inline const char* const PASSWORD_ACTION_WORDS[] = {
    "remove",  "header",   "java",         "cookie",      "datestr",         "restore",   "verify",
    "IPcheck", "newgroup", "restoregroup", "removegroup", "removefromgroup", "addtogroup",
};

// The audit log of the session's installation, newest first.
inline std::vector<AuditEntry> read_audit_entries_of(const AdminSession& s) {
  std::vector<AuditEntry> entries;
  const auto lines = split_lines(s.inst.read("audit.log").value_or(""));
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    if (auto e = parse_audit_line(*it)) entries.push_back(*e);
  }
  return entries;
}

// The one entry of the session's audit log: `action` on `subject`.
inline void expect_one_audit_entry(const AdminSession& s, const std::string& action, const std::string& subject) {
  const auto entries = read_audit_entries_of(s);
  ASSERT_EQ(entries.size(), 1u) << s.inst.read("audit.log").value_or("");
  EXPECT_EQ(entries[0].action, action);
  EXPECT_EQ(entries[0].subject, subject);
}

// The whole state a refused request must leave alone: the data directory and
// global.dat.
struct State {
  std::map<std::string, std::string> data;
  std::string global;
  bool operator==(const State&) const = default;
};
inline State state_of(const AdminSession& s) { return {s.inst.snapshot(), s.global_dat()}; }

// The files that differ between two states (global.dat named "(global.dat)").
inline std::vector<std::string> changed_files(const State& before, const State& after) {
  std::vector<std::string> names;
  auto differs = [&](const std::string& name) {
    auto a = before.data.find(name), b = after.data.find(name);
    if (a == before.data.end() || b == after.data.end()) return (a == before.data.end()) != (b == after.data.end());
    return a->second != b->second;
  };
  for (const auto& [name, _] : before.data) {
    if (differs(name)) names.push_back(name);
  }
  for (const auto& [name, _] : after.data) {
    if (!before.data.count(name)) names.push_back(name);
  }
  if (before.global != after.global) names.push_back("(global.dat)");
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace updatertest
