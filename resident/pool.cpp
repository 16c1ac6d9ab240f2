// pool.cpp: resident-pool, the responders of the resident mode. Apache's
// mod_proxy_fcgi sends each request of a resident program to that
// program's socket; this program keeps copies of each program waiting
// there, started ahead, so that no request waits for a program to start.
//
//   resident-pool [--user USER] [--copies N] SOCKET_DIR PROGRAM... [-- COMMAND...]
//
// For every PROGRAM (a path, e.g. /usr/lib/cgi-bin/banner-rotation/zepra.exe)
// it makes the Unix socket SOCKET_DIR/<name>.sock (<name>: the file name
// without ".exe"), and starts N copies (default: twice the cores, at least
// 4) with that socket as their standard input, the FastCGI convention, in
// the program's directory (where global.dat lies). The kernel hands each
// connection to one copy waiting in accept(); requests beyond the copies
// wait in the socket's queue. A copy that ends is started again, no sooner
// than a second after the program's last start (a program that cannot
// start, or ends at once, is not started again and again).
//
// With "-- COMMAND...", COMMAND (the web server in the foreground) is
// started once the sockets are ready, in a process group of its own, and
// the pool lasts as long as it: SIGTERM and SIGINT stop it and the pool,
// SIGHUP and SIGWINCH are passed on to it, and when it ends the copies are
// stopped and its exit status is the pool's. Without a command the pool
// runs until SIGTERM, SIGINT or SIGHUP.
//
// Stopping: the copies get SIGTERM (each finishes the request at hand),
// then SIGKILL after 5 seconds; the sockets are removed. Run as root with
// --user, the sockets (mode 0660, group of USER) and the copies belong to
// USER; the command keeps the pool's own user (Apache starts as root and
// drops to its own).
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <map>
#include <pwd.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The user the copies run as: resolved once, before any fork (a child
// looks nothing up: the name service of a static program must not run in
// a child it forked).
struct Owner {
  std::string name;
  uid_t uid = 0;
  gid_t gid = 0;
};

struct Program {
  std::string path, name, directory, socket;
  int fd = -1;
  std::chrono::steady_clock::time_point last_start{};
};

std::string base_name(const std::string& path) {
  const auto slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.size() > 4 && name.ends_with(".exe")) name.resize(name.size() - 4);
  return name;
}

int listening_socket(const std::string& path, const Owner* owner) {
  sockaddr_un addr{};
  if (path.size() >= sizeof addr.sun_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  ::unlink(path.c_str());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const mode_t old = ::umask(0117);
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::umask(old);
  if (!bound || ::listen(fd, SOMAXCONN) != 0 || (owner && ::chown(path.c_str(), owner->uid, owner->gid) != 0)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A copy of `p` with its socket as standard input, as `owner` when given
// (with the owner's group as its only group).
pid_t start_copy(Program& p, const Owner* owner) {
  p.last_start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGWINCH}) std::signal(sig, SIG_DFL);
  if (owner && (::setgroups(1, &owner->gid) != 0 || ::setgid(owner->gid) != 0 || ::setuid(owner->uid) != 0)) {
    std::fprintf(stderr, "resident-pool: cannot become %s\n", owner->name.c_str());
    _exit(126);
  }
  if (::dup2(p.fd, STDIN_FILENO) < 0 || (!p.directory.empty() && ::chdir(p.directory.c_str()) != 0)) _exit(127);
  // Nothing but the socket and the standard output and error: whatever
  // the pool's own starter left open stays out of the copies.
  ::close_range(3, ~0U, 0);
  char* argv[] = {p.path.data(), nullptr};
  ::execv(p.path.c_str(), argv);
  std::fprintf(stderr, "resident-pool: cannot start %s: %s\n", p.path.c_str(), std::strerror(errno));
  _exit(127);
}

pid_t start_command(char** command) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  // A group of its own: Apache's prefork MPM signals its whole process
  // group (a graceful restart too), which must not reach the pool.
  ::setpgid(0, 0);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGWINCH}) std::signal(sig, SIG_DFL);
  ::execvp(command[0], command);
  std::fprintf(stderr, "resident-pool: cannot start %s: %s\n", command[0], std::strerror(errno));
  _exit(127);
}

int usage(const char* self) {
  std::fprintf(stderr, "usage: %s [--user USER] [--copies N] SOCKET_DIR PROGRAM... [-- COMMAND...]\n", self);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const char* user = nullptr;
  long copies = 2 * static_cast<long>(std::thread::hardware_concurrency());
  if (copies < 4) copies = 4;
  int arg = 1;
  for (; arg + 1 < argc && argv[arg][0] == '-' && argv[arg][1] == '-' && argv[arg][2] != '\0'; arg += 2) {
    if (std::strcmp(argv[arg], "--user") == 0) user = argv[arg + 1];
    else if (std::strcmp(argv[arg], "--copies") == 0) copies = std::strtol(argv[arg + 1], nullptr, 10);
    else return usage(argv[0]);
  }
  if (arg >= argc || copies < 1 || copies > 4096) return usage(argv[0]);
  const std::string socket_dir = argv[arg++];
  std::vector<Program> programs;
  char** command = nullptr;
  for (; arg < argc; ++arg) {
    if (std::strcmp(argv[arg], "--") == 0) {
      if (arg + 1 < argc) command = argv + arg + 1;
      break;
    }
    Program p;
    p.path = argv[arg];
    // The copies run in the program's directory: a path relative to the
    // pool's own is made absolute first.
    if (!p.path.empty() && p.path[0] != '/') {
      char cwd[4096];
      if (::getcwd(cwd, sizeof cwd)) p.path = std::string(cwd) + "/" + p.path;
    }
    p.name = base_name(p.path);
    const auto slash = p.path.rfind('/');
    p.directory = slash == std::string::npos ? "" : p.path.substr(0, slash == 0 ? 1 : slash);
    p.socket = socket_dir + "/" + p.name + ".sock";
    programs.push_back(std::move(p));
  }
  if (programs.empty()) return usage(argv[0]);

  Owner owner_of_copies;
  const Owner* owner = nullptr;
  if (user && ::getuid() == 0) {
    const passwd* pw = ::getpwnam(user);
    if (!pw) {
      std::fprintf(stderr, "resident-pool: no user %s\n", user);
      return 1;
    }
    owner_of_copies = Owner{user, pw->pw_uid, pw->pw_gid};
    owner = &owner_of_copies;
  }
  for (auto& p : programs) {
    p.fd = listening_socket(p.socket, owner);
    if (p.fd < 0) {
      std::fprintf(stderr, "resident-pool: cannot listen on %s: %s\n", p.socket.c_str(), std::strerror(errno));
      return 1;
    }
  }

  // The signals the pool answers are blocked and taken one at a time by
  // sigwaitinfo, so none is lost between a check and a wait; the children
  // start with none blocked.
  sigset_t handled;
  sigemptyset(&handled);
  for (int sig : {SIGCHLD, SIGTERM, SIGINT, SIGHUP, SIGWINCH}) sigaddset(&handled, sig);
  sigprocmask(SIG_BLOCK, &handled, nullptr);

  std::map<pid_t, std::size_t> running;  // copy -> its program
  for (std::size_t i = 0; i < programs.size(); ++i) {
    for (long c = 0; c < copies; ++c) {
      const pid_t pid = start_copy(programs[i], owner);
      if (pid > 0) running[pid] = i;
    }
  }
  const pid_t command_pid = command ? start_command(command) : -1;
  int status_of_command = 0;
  int stop_signal = 0;
  bool command_ended = false;

  // Copies waiting to be started again: a program whose copies end at once
  // again and again is started at most once a second, and the wait is a
  // time, not a sleep, so that a stop is answered at once.
  std::vector<std::pair<std::chrono::steady_clock::time_point, std::size_t>> due;
  while (stop_signal == 0 && !command_ended) {
    siginfo_t info{};
    int sig = -1;
    if (due.empty()) {
      sig = sigwaitinfo(&handled, &info);
    } else {
      const auto wait = std::max(due.front().first - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration{});
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
      const timespec timeout{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
      sig = sigtimedwait(&handled, &info, &timeout);
    }
    if (sig == SIGTERM || sig == SIGINT || (sig == SIGHUP && !command)) {
      stop_signal = sig;
      break;
    }
    if (sig == SIGHUP || sig == SIGWINCH) {
      if (command_pid > 0) ::kill(command_pid, sig);  // a graceful restart or stop of the web server
    } else if (sig == SIGCHLD) {
      for (;;) {
        int status = 0;
        const pid_t ended = ::waitpid(-1, &status, WNOHANG);
        if (ended <= 0) break;
        if (ended == command_pid) {
          status_of_command = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
          command_ended = true;
          continue;
        }
        const auto it = running.find(ended);
        if (it == running.end()) continue;
        const std::size_t i = it->second;
        running.erase(it);
        // A copy ends only when it failed (a crash, a failed request):
        // said where the web server's errors go.
        if (WIFSIGNALED(status)) {
          std::fprintf(stderr, "resident-pool: a copy of %s ended by signal %d; it is started again\n",
                       programs[i].path.c_str(), WTERMSIG(status));
        } else {
          std::fprintf(stderr, "resident-pool: a copy of %s ended with status %d; it is started again\n",
                       programs[i].path.c_str(), WEXITSTATUS(status));
        }
        const auto when = programs[i].last_start + std::chrono::seconds(1);
        due.emplace_back(std::max(when, std::chrono::steady_clock::now()), i);
      }
      std::sort(due.begin(), due.end());
    }
    const auto now = std::chrono::steady_clock::now();
    while (!command_ended && !due.empty() && due.front().first <= now) {
      const std::size_t i = due.front().second;
      due.erase(due.begin());
      const pid_t pid = start_copy(programs[i], owner);
      if (pid > 0) running[pid] = i;
    }
  }

  if (stop_signal != 0 && command_pid > 0 && !command_ended) {
    ::kill(command_pid, stop_signal);
    int status = 0;
    while (::waitpid(command_pid, &status, 0) < 0 && errno == EINTR) {
    }
    status_of_command = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
    running.erase(command_pid);
  }
  for (const auto& [pid, program] : running) ::kill(pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!running.empty() && std::chrono::steady_clock::now() < deadline) {
    const pid_t ended = ::waitpid(-1, nullptr, WNOHANG);
    if (ended > 0) running.erase(ended);
    else if (ended < 0 && errno == ECHILD) break;
    else std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  for (const auto& [pid, program] : running) ::kill(pid, SIGKILL);
  while (::wait(nullptr) > 0) {
  }
  for (const auto& p : programs) ::unlink(p.socket.c_str());
  return status_of_command;
}
