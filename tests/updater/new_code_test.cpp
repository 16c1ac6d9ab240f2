// The operator's command that sets a new verification code on the server,
// for the administrator who lost the code (or whose verify.dat lost it).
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

#include <cstdlib>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using cgitest::Installation;

// Runs the command as an operator does: no CGI variables, the code typed on
// standard input. Returns its exit status.
int run_command(const Installation& inst, const std::string& typed) {
  const std::string input = inst.root() + "/typed";
  std::ofstream(input, std::ios::binary) << typed;
  const std::string command = "env -i '" + std::string(NEW_CODE_TOOL) + "' '" + inst.data_dir() + "' < '" + input +
                              "' > /dev/null 2>&1";
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool admits(Installation& inst, const std::string& code, const std::string& address = "127.0.0.1") {
  cgitest::CgiRequest r = cgitest::get("");
  r.cookie = inst.cookie_for(code);
  r.remote_addr = address;
  inst.write("java.dat", "Enabled\n");
  return inst.run("halvik", r).output.find("You do not have authorization") == std::string::npos;
}

TEST(NewCode, SetsTheCodeAndKeepsTheAddressCheck) {
  const struct {
    const char* what;
    std::optional<std::string> verify_dat;
  } before[] = {
      {"a lost code", std::string("ZZZfZqWxJbVy1kTrUsLmPoNe1GhDa3lost\nENABLED\n192.168.\n")},
      {"an emptied first line", std::string("\nENABLED\n192.168.\n")},
      {"no verify.dat", std::nullopt},
  };
  for (const auto& b : before) {
    SCOPED_TRACE(b.what);
    Installation inst;
    if (b.verify_dat) inst.write("verify.dat", *b.verify_dat);
    ASSERT_EQ(run_command(inst, "Fresh-Code-123\n"), 0);
    auto lines = read_lines(inst.data_dir() + "verify.dat").value_or(std::vector<std::string>{});
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(stored_code_form(lines[0]), StoredCodeForm::hashed) << lines[0];
    EXPECT_TRUE(code_matches(lines[0], "Fresh-Code-123"));
    EXPECT_EQ(lines[1], b.verify_dat ? "ENABLED" : "DISABLED");
    EXPECT_EQ(lines[2], b.verify_dat ? "192.168." : "");
    EXPECT_TRUE(admits(inst, "Fresh-Code-123", "192.168.4.4"));
  }
}

TEST(NewCode, RefusesWhatTheOptionsPageRefusesAndEveryWebRequest) {
  Installation inst;
  inst.write_verify("Old-Code-456");
  const auto stored = inst.read("verify.dat");
  for (const char* typed : {"short\n", "\n", "", "        \n"}) {
    EXPECT_NE(run_command(inst, typed), 0) << typed;
    EXPECT_EQ(inst.read("verify.dat"), stored);
  }
  // Run as a CGI program it changes nothing, whatever the request holds.
  cgitest::CgiRequest r = cgitest::post("Fresh-Code-123\n");
  r.args = {inst.data_dir()};
  auto answer = cgitest::run_cgi(NEW_CODE_TOOL, r, inst.workdir());
  EXPECT_EQ(answer.header("Status"), "403 Forbidden");
  EXPECT_EQ(inst.read("verify.dat"), stored);
  EXPECT_TRUE(admits(inst, "Old-Code-456"));
}

// The new code ends every session of the old one.
TEST(NewCode, EndsEverySession) {
  Installation inst;
  inst.write_verify("Old-Code-456");
  const std::string before = inst.cookie_for("Old-Code-456");
  ASSERT_EQ(run_command(inst, "Fresh-Code-123\n"), 0);
  cgitest::CgiRequest r = cgitest::get("");
  r.cookie = before;
  inst.write("java.dat", "Enabled\n");
  EXPECT_NE(inst.run("halvik", r).output.find("You do not have authorization"), std::string::npos);
}

// Run by another user than the data directory's owner (root, say), it
// changes nothing: the verify.dat it wrote would be that user's, and the
// programs could no longer read it.
TEST(NewCode, RunsOnlyAsTheOwnerOfTheDataDirectory) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving the data directory to another user needs root";
  Installation inst;
  inst.write_verify("Old-Code-456");
  const auto stored = inst.read("verify.dat");
  ASSERT_EQ(::chown(inst.data_dir().c_str(), 65534, 65534), 0);
  EXPECT_EQ(run_command(inst, "Fresh-Code-123\n"), 1);
  EXPECT_EQ(inst.read("verify.dat"), stored);
  ASSERT_EQ(::chown(inst.data_dir().c_str(), 0, 0), 0);
  EXPECT_TRUE(admits(inst, "Old-Code-456"));
}

}  // namespace
