// Data files that are no regular file of a sane size: a symbolic link to
// /dev/zero (endless), a FIFO (no writer: an open or a read would wait
// forever), a directory, and a sparse file of some gigabytes. Each program
// that meets one reports it on standard error, treats the file as missing
// and answers at once, instead of reading without end or waiting.
#include <gtest/gtest.h>

#include "cgi_runner.h"
#include "dates.h"
#include "site_fixtures.h"
#include "stress_support.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr int KILLED = 128 + 9;
// Far longer than any answer takes; a program still running then waits
// for something that never comes.
constexpr long long PATIENCE_US = 20'000'000;

enum class Kind { endless, fifo, directory, huge };

const char* name_of(Kind k) {
  switch (k) {
    case Kind::endless: return "a link to /dev/zero";
    case Kind::fifo: return "a FIFO";
    case Kind::directory: return "a directory";
    case Kind::huge: return "a sparse file of 3 GiB";
  }
  return "";
}

void make_bad(const std::string& path, Kind kind) {
  fs::remove_all(path);
  switch (kind) {
    case Kind::endless: fs::create_symlink("/dev/zero", path); break;
    case Kind::fifo: ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); break;
    case Kind::directory: fs::create_directory(path); break;
    case Kind::huge: {
      std::ofstream(path).put('B');
      fs::resize_file(path, 3LL << 30);
      break;
    }
  }
}

cgitest::CgiRequest request(const std::string& path_info, const std::string& query) {
  cgitest::CgiRequest r = cgitest::get(query);
  if (!path_info.empty()) r.path_info = path_info;
  return r;
}

TEST(BadFiles, AFileThatIsNoRegularFileOfASaneSizeIsReportedAndTreatedAsMissing) {
  const struct {
    std::string file;  // in the data directory, or "global.dat" of the working directory
    const char* program;
    cgitest::CgiRequest request;
    // The program only writes the file in place, without reading it: a
    // large regular file takes that write as any other.
    bool writes_only = false;
  } cases[] = {
      {"acme.sum", "pictor", request("/7", "AD=acme")},
      {"acme.url", "pictor", request("/7", "AD=acme")},
      {"acme.url", "redirect", request("/7", "AD=acme")},
      {"acme.inf", "pictor", request("/7", "AD=acme")},
      {date_filename(get_date()) + "acme.dly", "pictor", request("/7", "AD=acme")},
      {date_filename(get_date()) + "acme.dly", "redirect", request("/7", "AD=acme")},
      {"shown_7.dsp", "pictor", request("/7", "AD=acme"), true},
      {"shown_7.dsp", "redirect", request("/7", "")},
      {"signing.dat", "pictor", request("/7", "AD=acme")},
      {"defaultgp.grp", "zepra", cgitest::CgiRequest{}},
      {"acme.alt", "zepra", cgitest::CgiRequest{}},
      {"global.dat", "pictor", request("/7", "AD=acme")},
  };
  const auto healthy_site = [](cgitest::Installation& inst) {
    inst.settings.cookie = "0";  // the display number's server-side record
    inst.write_global();
    adtest::Account acme;
    acme.max_displays = "1000";  // the limit check reads the summary
    acme.click_url = "http://acme.example/";
    acme.image_url = "http://acme.example/b.gif";
    adtest::write_account(inst, "acme", acme);
    adtest::write_account(inst, "blank");
    inst.write("defaultgp.grp", "acme\n");
  };
  for (const auto& c : cases) {
    // The exit status of the request on a site without a bad file.
    cgitest::Installation healthy;
    healthy_site(healthy);
    const int usual_status = healthy.run(c.program, c.request).status;
    for (Kind kind : {Kind::endless, Kind::fifo, Kind::directory, Kind::huge}) {
      SCOPED_TRACE(c.file + " as " + name_of(kind) + ", " + c.program);
      cgitest::Installation inst;
      healthy_site(inst);
      const std::string path = c.file == "global.dat" ? inst.workdir() + "/global.dat" : inst.data_dir() + c.file;
      make_bad(path, kind);
      stress::Fault patience;
      patience.kill_after_us = PATIENCE_US;
      const cgitest::CgiResult r =
          stress::run_with_fault(cgitest::program_path(c.program), c.request, inst.workdir(), patience);
      if (r.status == KILLED) {
        ADD_FAILURE() << "still running after " << PATIENCE_US / 1000000 << " s";
        continue;
      }
      EXPECT_EQ(r.status, usual_status) << r.errors;
      EXPECT_EQ(r.errors.find("Sanitizer"), std::string::npos) << r.errors;
      EXPECT_FALSE(r.headers.empty() || r.headers[0].empty()) << "an answer: " << r.output.substr(0, 300);
      if (!(c.writes_only && kind == Kind::huge)) {
        EXPECT_NE(r.errors.find(c.file), std::string::npos) << "reported:\n" << r.errors;
      }
    }
  }
}

}  // namespace
