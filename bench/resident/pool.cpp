// pool.cpp: N resident copies of one program behind one listening socket,
// for Apache's mod_proxy_fcgi.
//
//   bench_resident_pool [--user USER] SOCKET N PROGRAM [ARG...]
//
// Creates the Unix socket SOCKET, starts N copies of PROGRAM with it as
// standard input (the FastCGI convention) in PROGRAM's directory, starts a
// new copy for each one that ends, and on SIGTERM or SIGINT stops them all
// (SIGTERM, then SIGKILL after 5 s) and removes the socket. Run as root with
// --user, the socket and the copies belong to USER. The kernel hands each
// connection to one copy waiting in accept(): requests beyond the copies
// wait in the socket's queue, never for a process to start.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <grp.h>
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

volatile std::sig_atomic_t stopping = 0;
void on_stop(int) { stopping = 1; }

int listening_socket(const std::string& path) {
  sockaddr_un addr{};
  if (path.size() >= sizeof addr.sun_path) return -1;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  ::unlink(path.c_str());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, SOMAXCONN) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

pid_t start_copy(int sock, char** argv, const std::string& directory) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::dup2(sock, STDIN_FILENO);
  if (sock != STDIN_FILENO) ::close(sock);
  if (!directory.empty() && ::chdir(directory.c_str()) != 0) _exit(127);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execv(argv[0], argv);
  std::fprintf(stderr, "pool: cannot start %s: %s\n", argv[0], std::strerror(errno));
  _exit(127);
}

}  // namespace

int main(int argc, char** argv) {
  int arg = 1;
  const char* user = nullptr;
  if (arg + 1 < argc && std::strcmp(argv[arg], "--user") == 0) {
    user = argv[arg + 1];
    arg += 2;
  }
  if (argc - arg < 3) {
    std::fprintf(stderr, "usage: %s [--user USER] SOCKET N PROGRAM [ARG...]\n", argv[0]);
    return 2;
  }
  const std::string path = argv[arg];
  const int copies = std::atoi(argv[arg + 1]);
  char** program = argv + arg + 2;
  std::string directory = program[0];
  directory = directory.find('/') == std::string::npos ? "" : directory.substr(0, directory.rfind('/'));

  if (user && ::getuid() == 0) {
    const passwd* pw = ::getpwnam(user);
    if (!pw || ::initgroups(user, pw->pw_gid) != 0 || ::setgid(pw->pw_gid) != 0 || ::setuid(pw->pw_uid) != 0) {
      std::fprintf(stderr, "pool: cannot become %s\n", user);
      return 1;
    }
  }
  ::umask(007);
  const int sock = listening_socket(path);
  if (sock < 0 || copies < 1) {
    std::fprintf(stderr, "pool: cannot listen on %s: %s\n", path.c_str(), std::strerror(errno));
    return 1;
  }
  struct sigaction stop {};
  stop.sa_handler = on_stop;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGTERM, &stop, nullptr);
  sigaction(SIGINT, &stop, nullptr);

  std::vector<pid_t> pids;
  for (int i = 0; i < copies; ++i) pids.push_back(start_copy(sock, program, directory));
  auto last_restart = std::chrono::steady_clock::now() - std::chrono::seconds(10);
  while (!stopping) {
    int status = 0;
    const pid_t ended = ::wait(&status);
    if (ended < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (auto& pid : pids) {
      if (pid != ended) continue;
      // A program that ends at once again and again is not started faster
      // than once a second.
      const auto now = std::chrono::steady_clock::now();
      if (now - last_restart < std::chrono::seconds(1)) std::this_thread::sleep_for(std::chrono::seconds(1));
      last_restart = std::chrono::steady_clock::now();
      if (!stopping) pid = start_copy(sock, program, directory);
    }
  }
  for (pid_t pid : pids) ::kill(pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  std::size_t left = pids.size();
  while (left > 0 && std::chrono::steady_clock::now() < deadline) {
    if (::waitpid(-1, nullptr, WNOHANG) > 0) --left;
    else std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (left > 0) {
    for (pid_t pid : pids) ::kill(pid, SIGKILL);
    while (::wait(nullptr) > 0) {
    }
  }
  ::unlink(path.c_str());
  return 0;
}
