// The page-view programs resident: zepra, vitrine, pictor and redirect
// behind the pool, asked as mod_proxy_fcgi asks them, answer as they do as
// CGI programs; one request leaves nothing to the next (its variables, its
// cookie, an account's record read, a body refused), the settings follow a
// change of global.dat, and no descriptor is left open.
#include "fcgi_client.h"
#include "site_fixtures.h"

#include <chrono>
#include <fstream>
#include <set>
#include <thread>

namespace {

using namespace fcgitest;
using namespace std::chrono_literals;

const char* const PROGRAMS[] = {"zepra", "vitrine", "pictor", "redirect"};

// An installation of one account, acme, alone in the default group, with a
// banner file, and the four programs resident behind the pool (one copy
// each, in the installation's working directory, where global.dat lies).
class ResidentSite : public ::testing::Test {
 protected:
  void SetUp() override {
    adtest::Account acme;
    acme.banner_file = "acme.gif";
    acme.max_displays = "1000000";  // a limit: every display walks the account's days
    acme.click_url = "http://example.com/acme";
    adtest::write_account(inst, "acme", acme);
    inst.write("defaultgp.grp", "acme\n");
    std::ofstream(inst.banner_dir() + "acme.gif", std::ios::binary) << std::string(3000, 'G');
    std::vector<std::string> argv = {RESIDENT_POOL, "--copies", "1", sockets.dir()};
    for (const char* p : PROGRAMS) {
      const std::string link = inst.workdir() + "/" + p + ".exe";
      std::filesystem::create_symlink(cgitest::program_path(p), link);
      argv.push_back(link);
    }
    pool_ = start_program(argv);
    for (int i = 0; i < 500 && !std::filesystem::exists(socket("redirect")); ++i) std::this_thread::sleep_for(10ms);
    // The copies are started once their sockets are there; a copy's
    // descriptors are looked at once it waits for its first request.
    std::this_thread::sleep_for(200ms);
  }
  void TearDown() override {
    ::kill(pool_, SIGTERM);
    ::waitpid(pool_, nullptr, 0);
  }
  std::string socket(const std::string& program) const { return sockets.dir() + "/" + program + ".sock"; }

  // One request to a resident program: its answer as cgi_runner splits a
  // CGI program's answer.
  cgitest::CgiResult ask(const std::string& program, const cgitest::CgiRequest& r) {
    std::vector<std::pair<std::string, std::string>> vars = {
        {"GATEWAY_INTERFACE", "CGI/1.1"}, {"REQUEST_METHOD", r.method}, {"SERVER_NAME", "127.0.0.1"}};
    if (r.query) vars.emplace_back("QUERY_STRING", *r.query);
    if (r.path_info) vars.emplace_back("PATH_INFO", *r.path_info);
    if (r.document_uri) vars.emplace_back("DOCUMENT_URI", *r.document_uri);
    if (r.cookie) vars.emplace_back("HTTP_COOKIE", *r.cookie);
    if (r.remote_addr) vars.emplace_back("REMOTE_ADDR", *r.remote_addr);
    if (r.body) vars.emplace_back("CONTENT_LENGTH", r.content_length.value_or(std::to_string(r.body->size())));
    for (const auto& [k, v] : r.env) vars.emplace_back(k, v);
    Connection conn(socket(program));
    conn.send(request(1, vars, r.body.value_or("")));
    cgitest::CgiResult result;
    result.output = answer_of(conn.until_end(1), 1);
    result.status = result.output.empty() ? -1 : 0;
    cgitest::split_answer(result);
    return result;
  }

  // The copy of the program that the pool started.
  pid_t copy_of(const std::string& program) const {
    std::ifstream in("/proc/" + std::to_string(pool_) + "/task/" + std::to_string(pool_) + "/children");
    for (pid_t p; in >> p;) {
      std::error_code ec;
      const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(p) + "/exe", ec);
      if (!ec && exe == std::filesystem::canonical(cgitest::program_path(program))) return p;
    }
    return -1;
  }
  static std::set<std::string> descriptors(pid_t pid) {
    std::set<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
      std::error_code ec;
      out.insert(e.path().filename().string() + " " + std::filesystem::read_symlink(e.path(), ec).string());
    }
    return out;
  }

  cgitest::Installation inst;
  ListeningSocket sockets;  // only its directory: the pool makes the sockets
  pid_t pool_ = -1;
};

cgitest::CgiRequest display(const std::string& number, const std::string& account) {
  cgitest::CgiRequest r = cgitest::get("AD=" + account);
  r.path_info = "/" + number;
  return r;
}

TEST_F(ResidentSite, AnswersAsTheCgiProgramsDo) {
  // The ad server's include, and vitrine's frame.
  cgitest::CgiRequest page;
  page.document_uri = "/index.shtml";
  for (int i = 0; i < 3; ++i) {
    const auto resident = ask("zepra", page), cgi = inst.run("zepra", page);
    EXPECT_EQ(resident.headers, cgi.headers);
    EXPECT_EQ(adtest::served_account(resident.body), "acme");
    EXPECT_EQ(adtest::served_group(resident.body), adtest::served_group(cgi.body));
  }
  const auto frame = ask("vitrine", cgitest::get("group=defaultgp"));
  EXPECT_NE(frame.body.find("pictor.exe/"), std::string::npos) << frame.output;
  // The image: counted, the banner file whole after its header.
  const auto image = ask("pictor", display("17", "acme"));
  EXPECT_EQ(image.header("Content-Length"), "3000");
  EXPECT_EQ(image.body, std::string(3000, 'G'));
  EXPECT_EQ(adtest::today_counts(inst, "acme").displays, 1);
  // The click: counted, sent on.
  const auto click = ask("redirect", display("17", "acme"));
  EXPECT_EQ(click.header("Location"), "http://example.com/acme");
  EXPECT_EQ(adtest::today_counts(inst, "acme").clicks, 1);
}

TEST_F(ResidentSite, ARequestLeavesNothingToTheNext) {
  // A click without AD goes where its display's cookie says; the next
  // request has no cookie, and finds no account.
  cgitest::CgiRequest with_cookie = cgitest::get("");
  with_cookie.path_info = "/17";
  with_cookie.cookie = "AD17=acme";
  EXPECT_EQ(ask("redirect", with_cookie).header("Location"), "http://example.com/acme");
  inst.write("blank.url", "http://example.com/house\n");
  cgitest::CgiRequest without = cgitest::get("");
  without.path_info = "/17";
  EXPECT_EQ(ask("redirect", without).header("Location"), "http://example.com/house");

  // A record read for one page view is read again for the next.
  cgitest::CgiRequest page;
  page.document_uri = "/index.shtml";
  EXPECT_NE(ask("zepra", page).body.find("alt=\"Buy now\""), std::string::npos);
  inst.write("acme.alt", "Now cheaper\n");
  EXPECT_NE(ask("zepra", page).body.find("alt=\"Now cheaper\""), std::string::npos);

  // A body too large is refused, and the program answers on.
  cgitest::CgiRequest large = cgitest::post("AD=acme&" + std::string(70 * 1024, 'x'));
  large.path_info = "/17";
  EXPECT_NE(ask("pictor", large).body.find("Request too large"), std::string::npos);
  EXPECT_EQ(ask("pictor", display("18", "acme")).body, std::string(3000, 'G'));
  EXPECT_EQ(adtest::today_counts(inst, "acme").displays, 1);
}

// The limits hold across the requests one copy answers: each count reads
// the account's run afresh, and a limit changed in the record is obeyed
// from the next request on.
TEST_F(ResidentSite, ALimitHoldsAcrossTheRequestsOfOneCopy) {
  adtest::Account capped;
  capped.max_displays = "3";
  capped.max_clicks = "2";
  capped.banner_file = "capped.gif";
  capped.click_url = "http://example.com/capped";
  adtest::write_account(inst, "capped", capped);
  std::ofstream(inst.banner_dir() + "capped.gif", std::ios::binary) << std::string(100, 'C');
  int banners = 0;
  for (int i = 0; i < 5; ++i) banners += ask("pictor", display(std::to_string(20 + i), "capped")).body == std::string(100, 'C');
  EXPECT_EQ(banners, 3);
  EXPECT_EQ(adtest::today_counts(inst, "capped").displays, 3);
  // A click past the limit is sent on all the same, and not counted.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(ask("redirect", display(std::to_string(20 + i), "capped")).header("Location"), "http://example.com/capped");
  }
  EXPECT_EQ(adtest::today_counts(inst, "capped").clicks, 2);

  capped.max_displays = "4";
  adtest::write_account(inst, "capped", capped);
  EXPECT_EQ(ask("pictor", display("30", "capped")).body, std::string(100, 'C'));
  EXPECT_NE(ask("pictor", display("31", "capped")).body, std::string(100, 'C'));
  EXPECT_EQ(adtest::today_counts(inst, "capped").displays, 4);
}

TEST_F(ResidentSite, TheSettingsFollowGlobalDat) {
  cgitest::CgiRequest page;
  page.document_uri = "/index.shtml";
  EXPECT_NE(ask("zepra", page).body.find("src=\"/cgi-bin/pictor.exe/"), std::string::npos);
  inst.settings.abs_address = "https://ads.example/cgi-bin/";
  inst.write_global();
  EXPECT_NE(ask("zepra", page).body.find("src=\"https://ads.example/cgi-bin/pictor.exe/"), std::string::npos);
}

TEST_F(ResidentSite, NoDescriptorIsLeftOpen) {
  cgitest::CgiRequest page;
  page.document_uri = "/index.shtml";
  const auto all = [&] {
    ask("zepra", page);
    ask("vitrine", cgitest::get("group=defaultgp"));
    ask("pictor", display("17", "acme"));
    ask("redirect", display("17", "acme"));
  };
  // What a copy holds before its first request: its standard streams, the
  // listening socket.
  std::map<std::string, std::set<std::string>> before;
  for (const char* p : PROGRAMS) before[p] = descriptors(copy_of(p));
  for (int i = 0; i < 100; ++i) all();
  for (const char* p : PROGRAMS) {
    ASSERT_GT(copy_of(p), 0) << p;
    // The connection of the last request closes just after its answer.
    std::set<std::string> now = descriptors(copy_of(p));
    for (int wait = 0; wait < 100 && now != before[p]; ++wait) {
      std::this_thread::sleep_for(20ms);
      now = descriptors(copy_of(p));
    }
    EXPECT_EQ(now, before[p]) << p;
  }
}

}  // namespace
