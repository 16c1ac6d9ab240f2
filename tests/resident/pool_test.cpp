// resident-pool: copies started ahead and serving, a copy that ends started
// again, the pool ending with the command it started or with SIGTERM, and
// the requests of Debian's cgi-fcgi (the FastCGI client of libfcgi-bin)
// answered through it.
#include "cgi_runner.h"
#include "fcgi_client.h"

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <pwd.h>
#include <set>
#include <sstream>
#include <thread>

namespace {

using namespace fcgitest;
using namespace std::chrono_literals;

// The pool started on `args` (after the program), and its directory.
class Pool {
 public:
  explicit Pool(std::vector<std::string> args, std::vector<std::string> options = {}) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "pool-XXXXXX").string();
    dir_ = mkdtemp(tmpl.data());
    std::vector<std::string> argv = {RESIDENT_POOL, "--copies", "3"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(dir_);
    argv.insert(argv.end(), args.begin(), args.end());
    pid_ = start_program(argv);
  }
  ~Pool() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string socket(const std::string& name) const { return dir_ + "/" + name + ".sock"; }
  pid_t pid() const { return pid_; }
  // The processes the pool started and that still run.
  std::set<pid_t> children() const {
    std::set<pid_t> out;
    std::ifstream in("/proc/" + std::to_string(pid_) + "/task/" + std::to_string(pid_) + "/children");
    for (pid_t p; in >> p;) out.insert(p);
    return out;
  }
  bool wait_for(const std::function<bool()>& ready, std::chrono::milliseconds limit = 5000ms) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (ready()) return true;
      std::this_thread::sleep_for(20ms);
    }
    return ready();
  }
  // The exit status once the pool ended by itself.
  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  std::string dir_;
  pid_t pid_ = -1;
};

pid_t answering_pid(const std::string& socket) {
  Connection conn(socket);
  conn.send(request(1, {}));
  const std::string answer = answer_of(conn.until_end(1), 1);
  const auto at = answer.find("PID=");
  return at == std::string::npos ? -1 : std::atoi(answer.c_str() + at + 4);
}

// What cgi-fcgi prints for one request with the CGI variables `env`.
std::string through_cgi_fcgi(const std::string& socket, const std::string& env, const std::string& body = "") {
  const std::string command = "printf '%s' '" + body + "' | env -i " + env + " cgi-fcgi -bind -connect " + socket;
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

TEST(Pool, StartsItsCopiesAheadAndEveryOneServes) {
  ASSERT_EQ(std::system("command -v cgi-fcgi >/dev/null"), 0) << "cgi-fcgi is missing (Debian: libfcgi-bin)";
  Pool pool({ECHO_RESPONDER});
  const std::string sock = pool.socket("echo_responder");
  ASSERT_TRUE(pool.wait_for([&] { return std::filesystem::exists(sock) && pool.children().size() == 3; }));
  const std::set<pid_t> copies = pool.children();
  std::set<pid_t> answered;
  for (int i = 0; i < 30; ++i) answered.insert(answering_pid(sock));
  for (pid_t p : answered) EXPECT_TRUE(copies.count(p)) << p;
  // A request as cgi-fcgi sends it, with a body.
  const std::string out =
      through_cgi_fcgi(sock, "REQUEST_METHOD=POST CONTENT_LENGTH=9 QUERY_STRING=AD=acme", "a=1&b=two");
  EXPECT_NE(out.find("\nQUERY_STRING=AD=acme\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\nBODY=a=1&b=two\n"), std::string::npos) << out;
}

TEST(Pool, CopiesRunAsTheUserItIsGiven) {
  if (::getuid() != 0) GTEST_SKIP() << "only root can start the copies as another user";
  const passwd* web_user = ::getpwnam("www-data");
  ASSERT_NE(web_user, nullptr);
  // The copies run the program from where that user can reach it.
  Pool pool({cgitest::reachable_copy(ECHO_RESPONDER)}, {"--user", "www-data"});
  const std::string sock = pool.socket("echo_responder");
  // The effective user of a process; a copy just forked is still root
  // until it changes its user, before it runs the program.
  const auto effective_uid = [](pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line) && !line.starts_with("Uid:")) {
    }
    unsigned real = 0, effective = 0;
    if (line.size() > 4) std::istringstream(line.substr(4)) >> real >> effective;
    return effective;
  };
  ASSERT_TRUE(pool.wait_for([&] {
    const std::set<pid_t> copies = pool.children();
    return std::filesystem::exists(sock) && copies.size() == 3 &&
           std::all_of(copies.begin(), copies.end(), [&](pid_t p) { return effective_uid(p) == web_user->pw_uid; });
  })) << "the copies did not all run as www-data";
  // The one answering runs as that user too.
  const pid_t answering = answering_pid(sock);
  ASSERT_GT(answering, 0);
  EXPECT_EQ(effective_uid(answering), web_user->pw_uid);
}

TEST(Pool, TakesAProgramByAPathRelativeToItsOwnDirectory) {
  const std::filesystem::path program(ECHO_RESPONDER);
  const std::filesystem::path saved = std::filesystem::current_path();
  std::filesystem::current_path(program.parent_path().parent_path());
  Pool pool({(program.parent_path().filename() / program.filename()).string()});
  std::filesystem::current_path(saved);
  const std::string sock = pool.socket("echo_responder");
  ASSERT_TRUE(pool.wait_for([&] { return std::filesystem::exists(sock) && pool.children().size() == 3; }));
  EXPECT_GT(answering_pid(sock), 0);
}

TEST(Pool, ACopyHoldsOnlyItsSocketAndStandardStreams) {
  // A descriptor that the pool's starter leaves open (not close-on-exec).
  const int stray = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(stray, 3);
  Pool pool({ECHO_RESPONDER});
  ::close(stray);
  ASSERT_TRUE(pool.wait_for([&] { return pool.children().size() == 3; }));
  for (pid_t copy : pool.children()) {
    std::set<int> fds;
    for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(copy) + "/fd")) {
      fds.insert(std::stoi(e.path().filename().string()));
    }
    EXPECT_EQ(fds, (std::set<int>{0, 1, 2})) << copy;
  }
}

TEST(Pool, StartsACopyAgainWhenOneEnds) {
  Pool pool({ECHO_RESPONDER});
  const std::string sock = pool.socket("echo_responder");
  ASSERT_TRUE(pool.wait_for([&] { return pool.children().size() == 3; }));
  const pid_t victim = *pool.children().begin();
  ::kill(victim, SIGKILL);
  ASSERT_TRUE(pool.wait_for([&] { return pool.children().size() == 3 && !pool.children().count(victim); }));
  EXPECT_GT(answering_pid(sock), 0);
}

TEST(Pool, EndsWithTheCommandItStartedAndTakesItsCopiesAlong) {
  Pool pool({ECHO_RESPONDER, "--", "/bin/sh", "-c", "sleep 0.5; exit 3"});
  const std::string sock = pool.socket("echo_responder");
  ASSERT_TRUE(pool.wait_for([&] { return pool.children().size() == 4; }));  // three copies and the command
  const std::set<pid_t> started = pool.children();
  EXPECT_EQ(pool.wait(), 3);
  EXPECT_FALSE(std::filesystem::exists(sock));
  for (pid_t p : started) EXPECT_NE(::kill(p, 0), 0) << p << " still runs";
}

TEST(Pool, StopsOnSigtermEvenWhileAProgramCannotStart) {
  const std::string missing = "/nonexistent/program.exe";
  Pool pool({ECHO_RESPONDER, missing});
  const std::string sock = pool.socket("echo_responder");
  ASSERT_TRUE(pool.wait_for([&] { return std::filesystem::exists(sock); }));
  std::this_thread::sleep_for(1500ms);  // the copies of the missing program end and are started again
  EXPECT_GT(answering_pid(sock), 0);
  const auto before = std::chrono::steady_clock::now();
  ::kill(pool.pid(), SIGTERM);
  EXPECT_EQ(pool.wait(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - before, 6s);
  EXPECT_FALSE(std::filesystem::exists(sock));
}

}  // namespace
