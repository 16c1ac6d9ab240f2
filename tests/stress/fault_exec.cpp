// fault_exec: runs one program under an injected fault. The stress tests
// start it through the CGI runner in the program's place; it sets the fault
// up and runs the program with the same environment and standard streams.
//
//   fault_exec [--fsize BYTES] [--user UID:GID] [--kill-after-us N] PROGRAM [ARGS...]
//
//   --fsize          file-size limit: a write past it fails with EFBIG (the
//                    SIGXFSZ that would kill the program is ignored), as on
//                    a disk that fills up in the middle of a file.
//   --user           the program runs as that user and group (the caller
//                    must be root), so files it may not write stay unwritten.
//   --kill-after-us  the program gets SIGKILL that many microseconds after
//                    it was started, wherever it is.
//
// Exit status: the program's own, or 128 + the signal that ended it.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <grp.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Options {
  long long fsize = -1;
  long uid = -1, gid = -1;
  long long kill_after_us = -1;
  int program_index = 0;
};

[[noreturn]] void usage() {
  std::fprintf(stderr, "usage: fault_exec [--fsize BYTES] [--user UID:GID] [--kill-after-us N] PROGRAM [ARGS...]\n");
  std::exit(125);
}

Options parse_options(int argc, char** argv) {
  Options o;
  int i = 1;
  for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
    if (i + 1 >= argc) usage();
    std::string flag = argv[i];
    const char* value = argv[++i];
    if (flag == "--fsize") {
      o.fsize = std::atoll(value);
    } else if (flag == "--user") {
      if (std::sscanf(value, "%ld:%ld", &o.uid, &o.gid) != 2) usage();
    } else if (flag == "--kill-after-us") {
      o.kill_after_us = std::atoll(value);
    } else {
      usage();
    }
  }
  if (i >= argc) usage();
  o.program_index = i;
  return o;
}

// Applies the limits of the options to this process; exits on failure, so
// that a fault that could not be set up never passes for one that was.
void apply_limits(const Options& o) {
  if (o.fsize >= 0) {
    std::signal(SIGXFSZ, SIG_IGN);  // stays ignored across exec
    rlimit limit{static_cast<rlim_t>(o.fsize), static_cast<rlim_t>(o.fsize)};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
      std::perror("fault_exec: setrlimit");
      _exit(125);
    }
  }
  if (o.uid >= 0) {
    if (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(o.gid)) != 0 || setuid(static_cast<uid_t>(o.uid)) != 0) {
      std::perror("fault_exec: changing user");
      _exit(125);
    }
  }
}

int status_of(int wait_status) {
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse_options(argc, argv);
  char** program = argv + o.program_index;
  if (o.kill_after_us < 0) {
    apply_limits(o);
    execv(program[0], program);
    std::perror("fault_exec: exec");
    return 127;
  }
  pid_t pid = fork();
  if (pid < 0) return 125;
  if (pid == 0) {
    apply_limits(o);
    execv(program[0], program);
    _exit(127);
  }
  // Waits for the program in steps of at most a millisecond, so that one
  // that ends before the kill is answered at once.
  int wait_status = 0;
  for (long long left_us = o.kill_after_us; left_us > 0;) {
    const pid_t done = waitpid(pid, &wait_status, WNOHANG);
    if (done == pid) return status_of(wait_status);
    const long long step_us = std::min(left_us, 1000LL);
    timespec delay{0, static_cast<long>(step_us) * 1000};
    nanosleep(&delay, nullptr);
    left_us -= step_us;
  }
  // A program that has ended already is a zombie until it is waited for:
  // the signal then does nothing.
  kill(pid, SIGKILL);
  while (waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
  }
  return status_of(wait_status);
}
