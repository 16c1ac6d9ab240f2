// Full disks and unwritable files. Every writing request of the programs
// runs once in a healthy twin installation and once under a fault: a full
// file system (a small tmpfs over the data directory and over the
// programs' directory, filled up; skipped where mounting is not allowed),
// a file-size limit of 64 bytes (larger files fail part-way through), or
// files the program's user may not write. Under the fault every file must
// be its old version or the twin's new one, never a part; a file the twin
// changed and the fault kept old must be reported with the message the
// system has for it, where it has one; and the answer is always a clear
// one.
#include <gtest/gtest.h>

#include "cgi_runner.h"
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
#include "stress_support.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

enum class FaultKind { DiskFull, FileSizeLimit, Unwritable };

// The fault, the operation (an index into operations()) and the window mode
// (pop-ups on).
using FaultParam = std::tuple<FaultKind, int, bool>;
std::string kind_name(const ::testing::TestParamInfo<FaultParam>& info);

struct Operation {
  const char* label;
  const char* program;
  const char* method;
  std::string text;
  // The file whose failed write the answer must report, and how.
  const char* reported_file = nullptr;
  const char* message = nullptr;
};

const std::vector<Operation>& operations() {
  static const std::vector<Operation> ops = {
      {"NewAccount", "morrel", "POST", stress::account_form("fresh", 1) + "&ACTION=NEW"},
      {"AccountEdit", "morrel", "POST", stress::account_form("acme", 3)},
      {"AccountRemoval", "morrel", "POST", "USERNAME=acme&PASSWORD=remove&URL=x"},
      {"GroupWeights", "morrel", "POST", "USERNAME=any&URL=Any&PASSWORD=sports&ACTION=editgroup&acme_1=on&acme_2=on&blank_1=on"},
      {"NewGroup", "morrel", "POST", "USERNAME=news&PASSWORD=newgroup&URL=x"},
      {"TakeOutOfGroup", "morrel", "POST", "USERNAME=acme&PASSWORD=removefromgroup&URL=sports"},
      {"PopupSwitch", "morrel", "POST", "USERNAME=thing&URL=x&PASSWORD=java&JAVA=Enabled"},
      {"StatisticsPeriod", "morrel", "POST", "USERNAME=thing&URL=x&PASSWORD=datestr&ENDMO=2&ENDDAY=3&ENDYR=2004&CURRENT=1"},
      {"CodeChange", "morrel", "POST", "USERNAME=a-much-longer-new-code-for-the-administrator&PASSWORD=verify&URL=x",
       "/data/verify.dat", "Unable to open the data file for writing."},
      {"AddressCheck", "morrel", "POST", "USERNAME=127.0.0.&PASSWORD=IPcheck&URL=x&STATUS=ON",
       "/data/verify.dat", "Unable to open the data file for writing."},
      {"AdServerHeader", "morrel", "POST", "USERNAME=thing&URL=x&PASSWORD=header&CONTENT=none",
       "/cgi-bin/global.dat", "Unable to write to global.dat file in cgi-bin directory"},
      {"ClickTracking", "morrel", "POST", "USERNAME=thing&URL=x&PASSWORD=cookie&COOKIE=0",
       "/cgi-bin/global.dat", "Unable to write to global.dat file in cgi-bin directory"},
      {"Display", "pictor", "GET", "AD=acme"},
      {"Click", "redirect", "GET", "AD=acme"},
      {"LogReset", "quist", "POST", "USERNAME=acme"},
      {"SetupRerun", "setup", "GET", "ACTION=9&LOGS={DATA}&ABS_ADD=%2Fcgi-bin%2F&LOGO=l&GRAPHBAR=g&REDIRECT=r&ABS_BANNER={BANNERS}",
       // The first creator that fails stops the step with its message.
       "/cgi-bin/global.dat", "Error creating "},
      {"MainTable", "halvik", "GET", ""},
  };
  return ops;
}

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
  return s;
}

// A tmpfs over a directory, unmounted (and its content gone) at the end.
class TmpfsMount {
 public:
  bool mount_on(const std::string& dir, const char* size) {
    if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, (std::string("size=") + size + ",mode=0755").c_str()) != 0) return false;
    dirs_.push_back(dir);
    return true;
  }
  ~TmpfsMount() {
    for (const auto& d : dirs_) ::umount2(d.c_str(), MNT_DETACH);
  }

 private:
  std::vector<std::string> dirs_;
};

// Fills the file system of `dir` with a file until nothing more fits.
void fill(const std::string& dir) {
  int fd = ::open((dir + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  std::string block(4096, 'f');
  for (std::size_t chunk = block.size(); chunk > 0; chunk /= 2) {
    while (::write(fd, block.data(), chunk) == static_cast<ssize_t>(chunk)) {
    }
  }
  ::close(fd);
}

// The codes verify.dat may store: the installation's, and the new one of
// the code change.
const char* const STORED_CODES[] = {stress::CODE, "a-much-longer-new-code-for-the-administrator"};

// The digest of an installation with its own directory written as {ROOT},
// the hashed code of verify.dat as the code it stores (it is salted anew on
// every write), the session key as a mark (each installation draws its
// own) and the audit lines without their time, so that the twin's files
// compare with the faulty ones.
std::map<std::string, std::string> comparable(const cgitest::Installation& inst) {
  std::map<std::string, std::string> out;
  for (auto& [name, content] : stress::tree_digest(inst.root())) {
    if (name.ends_with("/filler")) continue;
    std::string c = replace_all(content, inst.root(), "{ROOT}");
    if (name == "/data/verify.dat") {
      const std::string first = c.substr(0, c.find('\n'));
      for (const char* code : STORED_CODES) {
        if (code_matches(first, code)) c = "<hash of " + std::string(code) + ">" + c.substr(first.size());
      }
    }
    if (name == "/data/session.key") c = "<session key>";
    // The time of an audit line is the second its run wrote it: the twin's
    // and the faulty run's differ whenever a second ends between them.
    if (name == "/data/audit.log") {
      std::string lines;
      for (const auto& line : split_lines(c)) lines += "<time>" + line.substr(std::min(line.find('\t'), line.size())) + "\n";
      c = lines;
    }
    out[name] = c;
  }
  return out;
}

class DiskFaults : public ::testing::TestWithParam<FaultParam> {
 protected:
  void SetUp() override {
    kind = std::get<0>(GetParam());
    op = &operations()[static_cast<std::size_t>(std::get<1>(GetParam()))];
    if (kind == FaultKind::DiskFull) {
      if (!mounts.mount_on(inst.data_dir(), "1m") || !mounts.mount_on(inst.workdir(), "1m")) {
        GTEST_SKIP() << "tmpfs cannot be mounted here (" << std::strerror(errno) << ")";
      }
      inst.write_global();
    }
    stress::populate(inst);
    stress::populate(twin);
    if (std::get<2>(GetParam())) {
      // Pop-ups on, written so that the pop-up switch still changes the file.
      inst.write("java.dat", "enabled\n");
      twin.write("java.dat", "enabled\n");
    }
  }
  void TearDown() override {
    // The installation removes itself only where it may write.
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(inst.root(), ec)) {
      if (e.is_directory()) fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
  }

  cgitest::CgiRequest request_for(const cgitest::Installation& i) const {
    std::string text = replace_all(replace_all(op->text, "{DATA}", form_encode(i.data_dir())), "{BANNERS}",
                                   form_encode(i.banner_dir()));
    cgitest::CgiRequest r = std::string(op->method) == "POST" ? cgitest::post(text) : cgitest::get(text);
    r.cookie = stress::admin_cookie(i);
    return r;
  }

  // Runs the operation under the fault.
  cgitest::CgiResult run_faulty() {
    stress::Fault f;
    if (kind == FaultKind::DiskFull) {
      fill(inst.data_dir());
      fill(inst.workdir());
    } else if (kind == FaultKind::FileSizeLimit) {
      f.fsize = 64;
    } else if (::geteuid() == 0) {
      // Another user may read the installation but write nothing in it.
      for (const auto& e : fs::recursive_directory_iterator(inst.root())) {
        fs::permissions(e.path(), e.is_directory() ? fs::perms(0755) : fs::perms(0644));
      }
      fs::permissions(inst.root(), fs::perms(0755));
      f.uid = f.gid = 65534;
    } else {
      for (const auto& e : fs::recursive_directory_iterator(inst.root())) {
        fs::permissions(e.path(), e.is_directory() ? fs::perms(0555) : fs::perms(0444));
      }
    }
    return stress::run_with_fault(cgitest::program_path(op->program), request_for(inst), inst.workdir(), f);
  }

  FaultKind kind{};
  const Operation* op = nullptr;
  cgitest::Installation inst;
  cgitest::Installation twin;
  TmpfsMount mounts;  // after inst: unmounted before inst removes its directory
};

bool is_list(const std::string& name) {
  return name == "/data/quenby.dat" || name == "/data/quengrp.dat" || name.ends_with(".grp");
}

std::optional<std::string> sorted_lines(const std::optional<std::string>& text) {
  if (!text) return text;
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text->size()) {
    auto nl = text->find('\n', pos);
    lines.push_back(text->substr(pos, nl == std::string::npos ? std::string::npos : nl - pos + 1));
    pos = nl == std::string::npos ? text->size() : nl + 1;
  }
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const auto& l : lines) out += l;
  return out;
}

// The accounts of quenby.dat whose record is missing.
std::vector<std::string> listed_without_record(const std::map<std::string, std::string>& files) {
  std::vector<std::string> missing;
  auto list = files.find("/data/quenby.dat");
  if (list == files.end()) return missing;
  std::size_t pos = 0;
  const std::string& text = list->second;
  while (pos < text.size()) {
    auto nl = text.find('\n', pos);
    std::string name = text.substr(pos, nl - pos);
    if (!name.empty() && !files.count("/data/" + name + ".inf")) missing.push_back(name);
    pos = nl == std::string::npos ? text.size() : nl + 1;
  }
  return missing;
}

TEST_P(DiskFaults, EveryFileIsOldOrNewAndFailuresAreReported) {
  const auto old_files = comparable(inst);
  ASSERT_EQ(old_files, comparable(twin));
  auto healthy = twin.run(op->program, request_for(twin));
  ASSERT_LT(healthy.status, 128) << healthy.output;
  const auto new_files = comparable(twin);

  auto r = run_faulty();
  ASSERT_LT(r.status, 128) << "ended by signal " << r.status - 128 << "\n" << r.output;
  EXPECT_FALSE(r.headers.empty() || r.headers[0].empty()) << r.output;
  const auto now = comparable(inst);

  std::set<std::string> names;
  for (const auto* m : {&old_files, &new_files, &now}) {
    for (const auto& [name, _] : *m) names.insert(name);
  }
  for (const auto& name : names) {
    auto pick = [&](const std::map<std::string, std::string>& m) {
      auto it = m.find(name);
      return it == m.end() ? std::optional<std::string>() : std::optional<std::string>(it->second);
    };
    auto before = pick(old_files), after = pick(new_files), got = pick(now);
    if (is_list(name)) {
      // An operation may append to a list and then sort it: appended but
      // not yet sorted is a whole list too.
      before = sorted_lines(before), after = sorted_lines(after), got = sorted_lines(got);
    }
    EXPECT_TRUE(got == before || got == after) << name << " is neither its old nor its new version:\n"
                                               << got.value_or("<missing>");
  }
  if (op->reported_file && now.at(op->reported_file) != new_files.at(op->reported_file)) {
    EXPECT_NE(r.output.find(op->message), std::string::npos) << r.output;
    EXPECT_FALSE(r.has_header("Set-Cookie")) << "a code that was not stored must not be set: " << r.output;
  }
}

// An account whose record could not be written must not be listed: the
// table would show it and the ad server pick it without its files. (On a
// full disk the one-line appends to the lists still fit into their last
// pages, where a new file does not.)
class NewAccountListing : public DiskFaults {};

TEST_P(NewAccountListing, ListedAccountsKeepTheirRecords) {
  const auto old_files = comparable(inst);
  ASSERT_LT(run_faulty().status, 128);
  EXPECT_EQ(listed_without_record(comparable(inst)), listed_without_record(old_files));
}

// A change of the administrator happens whole or not at all, and its answer
// comes after the outcome: the success answer (a redirect, or the page that
// closes the pop-up) only when every file is new, a short page saying what
// was not changed when every file is old, in both window modes.
class WholeChanges : public DiskFaults {};

bool is_success_answer(const cgitest::CgiResult& r) {
  return r.has_header("Location") || r.body.find("clickclose()") != std::string::npos;
}

TEST_P(WholeChanges, AllOrNothingAndTheAnswerSaysWhich) {
  const auto old_files = comparable(inst);
  auto healthy = twin.run(op->program, request_for(twin));
  ASSERT_TRUE(is_success_answer(healthy)) << healthy.output;
  const auto new_files = comparable(twin);
  ASSERT_NE(new_files, old_files) << "the operation changes nothing";

  auto r = run_faulty();
  ASSERT_LT(r.status, 128) << r.output;
  const auto now = comparable(inst);
  if (now == new_files) {
    EXPECT_TRUE(is_success_answer(r)) << r.output;
    return;
  }
  std::vector<std::string> old_ones, new_ones;
  for (const auto& [name, content] : now) {
    auto was = old_files.find(name);
    if (was == old_files.end() || was->second != content) new_ones.push_back(name);
  }
  for (const auto& [name, _] : old_files) {
    if (!now.count(name)) new_ones.push_back(name + " (removed)");
  }
  EXPECT_EQ(new_ones, old_ones) << "half changed:\n" << r.output;
  EXPECT_FALSE(is_success_answer(r)) << "a change that did not happen answered as done:\n" << r.output;
  EXPECT_EQ(r.header("Content-type"), "text/html") << r.output;
  EXPECT_NE(r.body.find(" not "), std::string::npos) << r.body;
}

// A fresh installation whose audit line cannot be written is still made
// (it cannot be half undone), and its page says that the line is missing,
// while the error log says why. The fault: an audit log kept from before
// that is already at the file-size limit, which every new file stays under.
TEST(SetupAuditLine, AFailedLineLeavesTheInstallationAndIsReported) {
  const std::string kept(8192, 'x');
  const struct {
    const char* label;
    long long fsize;
    bool recorded;
  } cases[] = {
      {"healthy", -1, true},
      {"log at the file-size limit", static_cast<long long>(kept.size()), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    cgitest::Installation inst;
    inst.write("audit.log", kept + "\n");
    stress::Fault f;
    f.fsize = c.fsize;
    const auto r = stress::run_with_fault(cgitest::program_path("setup"),
                                          cgitest::get("ACTION=9&LOGS=" + form_encode(inst.data_dir())),
                                          inst.workdir(), f);
    ASSERT_EQ(r.status, 1) << r.output;
    EXPECT_TRUE(inst.exists("verify.dat") && inst.exists("blank.inf")) << "the installation was made";
    EXPECT_NE(r.body.find("Your verification code is:"), std::string::npos) << r.body;
    const bool said = r.body.find("its entry in the audit log (audit.log in the LOGS directory) could not be "
                                  "written") != std::string::npos;
    EXPECT_EQ(said, !c.recorded) << r.body;
    EXPECT_EQ(r.errors.find("the audit log could not be appended (setup installation created)") != std::string::npos,
              !c.recorded)
        << r.errors;
    const std::string log = inst.read("audit.log").value_or("");
    EXPECT_EQ(log.find("\tsetup\tinstallation created\t") != std::string::npos, c.recorded) << log.size();
    EXPECT_EQ(log.rfind(kept + "\n", 0), 0u) << "the kept lines stay";
  }
}

// The operations an administrator sends through the pages that change data
// and had no failure answer of their own.
std::vector<int> administrative_changes() {
  std::vector<int> picked;
  for (int i = 0; i < static_cast<int>(operations().size()); ++i) {
    const Operation& op = operations()[static_cast<std::size_t>(i)];
    const std::string program = op.program;
    if ((program == "morrel" || program == "quist") && !op.reported_file) picked.push_back(i);
  }
  return picked;
}

INSTANTIATE_TEST_SUITE_P(NewAccount, NewAccountListing,
                         ::testing::Values(std::make_tuple(FaultKind::DiskFull, 0, false),
                                           std::make_tuple(FaultKind::FileSizeLimit, 0, false)),
                         kind_name);

INSTANTIATE_TEST_SUITE_P(AllFaults, DiskFaults,
                         ::testing::Combine(::testing::Values(FaultKind::DiskFull, FaultKind::FileSizeLimit,
                                                              FaultKind::Unwritable),
                                            ::testing::Range(0, static_cast<int>(operations().size())),
                                            ::testing::Values(false)),
                         kind_name);

INSTANTIATE_TEST_SUITE_P(AllFaults, WholeChanges,
                         ::testing::Combine(::testing::Values(FaultKind::DiskFull, FaultKind::FileSizeLimit,
                                                              FaultKind::Unwritable),
                                            ::testing::ValuesIn(administrative_changes()), ::testing::Bool()),
                         kind_name);

std::string kind_name(const ::testing::TestParamInfo<FaultParam>& info) {
  static const char* const kinds[] = {"DiskFull", "FileSizeLimit", "Unwritable"};
  return std::string(kinds[static_cast<int>(std::get<0>(info.param))]) + "_" +
         operations()[static_cast<std::size_t>(std::get<1>(info.param))].label +
         (std::get<2>(info.param) ? "_Popups" : "");
}

}  // namespace
