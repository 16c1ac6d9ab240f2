// spawn_bench: whole-process timings of programs started the way a web
// server starts a CGI program (spawn, wait), for bench/run.sh.
//
//   bench_spawn compare ROUNDS WARMUP + NAME PROGRAM [VAR=VALUE...] + NAME ...
//       Runs every command once per round, each round in an order drawn at
//       random, and never a command right after itself across two rounds:
//       a program started right after itself ran about 5 % faster (its
//       pages still cached), and a rotating order would give each command
//       the same predecessor in every round. Prints one line per command:
//         NAME <tab> median ms <tab> median of its per-round ratio to the
//         first command <tab> first and third quartile of that ratio
//       WARMUP rounds run first and are not counted.
//   bench_spawn rate SECONDS SPAWNERS PROGRAM [VAR=VALUE...]
//       SPAWNERS processes each start PROGRAM and wait for it, again and
//       again, for SECONDS; prints the programs started per second, all
//       spawners together.
//
// Each command runs with this program's environment plus its VAR=VALUE
// settings, standard input and output on /dev/null. In a VALUE, {A-B} stands
// for a number from A to B drawn afresh for every run (a random display
// number, a random account), and {line:FILE:K} for the K-th tab-separated
// field (from 1) of line r of FILE in the r-th run of the command (from the
// first line again past the last), so that the fields of one run come from
// one line: addresses prepared beforehand, one per run. The setting
// CHDIR=DIR is no variable: the command runs in DIR (programs that read
// their settings from the working directory).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

struct Command {
  std::string name;
  std::string program;
  std::vector<std::string> settings;  // VAR=VALUE, VALUE possibly with {A-B}
  mutable std::size_t runs = 0;       // runs started so far
};

std::mt19937_64 rng{std::random_device{}()};

// The lines of a file, read once.
const std::vector<std::string>& lines_of(const std::string& file) {
  static std::map<std::string, std::vector<std::string>> cache;
  auto [at, fresh] = cache.try_emplace(file);
  if (fresh) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) at->second.push_back(line);
    if (at->second.empty()) {
      std::fprintf(stderr, "bench_spawn: no lines in %s\n", file.c_str());
      std::exit(2);
    }
  }
  return at->second;
}

// Field `k` (from 1) of line `run` of `file`, counted round the file.
std::string field_of(const std::string& file, long k, std::size_t run) {
  const auto& lines = lines_of(file);
  const std::string& line = lines[run % lines.size()];
  std::size_t start = 0;
  for (long f = 1; f < k && start != std::string::npos; ++f) {
    start = line.find('\t', start);
    if (start != std::string::npos) ++start;
  }
  if (start == std::string::npos) return "";
  return line.substr(start, line.find('\t', start) - start);
}

// VALUE with every {A-B} replaced by a number drawn from A to B and every
// {line:FILE:K} by that field of the line of run `run`.
std::string expand(const std::string& value, std::size_t run) {
  std::string out;
  std::size_t i = 0;
  while (i < value.size()) {
    const auto open = value.find('{', i);
    const auto close = open == std::string::npos ? open : value.find('}', open);
    if (close != std::string::npos && value.compare(open, 6, "{line:") == 0) {
      const std::string inner = value.substr(open + 6, close - open - 6);
      const auto colon = inner.rfind(':');
      out += value.substr(i, open - i);
      out += field_of(inner.substr(0, colon), std::strtol(inner.c_str() + colon + 1, nullptr, 10), run);
      i = close + 1;
      continue;
    }
    const auto dash = close == std::string::npos ? close : value.find('-', open);
    if (open == std::string::npos || close == std::string::npos || dash == std::string::npos || dash > close) {
      out += value.substr(i);
      break;
    }
    out += value.substr(i, open - i);
    const long a = std::strtol(value.c_str() + open + 1, nullptr, 10);
    const long b = std::strtol(value.c_str() + dash + 1, nullptr, 10);
    out += std::to_string(std::uniform_int_distribution<long>(a, std::max(a, b))(rng));
    i = close + 1;
  }
  return out;
}

// This program's environment with the command's settings put over it, for
// its run `run`.
std::vector<std::string> environment_of(const Command& c, std::size_t run) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  for (const auto& s : c.settings) {
    const auto eq = s.find('=');
    const std::string key = s.substr(0, eq + 1);
    if (key == "CHDIR=") continue;
    std::erase_if(env, [&](const std::string& v) { return v.compare(0, key.size(), key) == 0; });
    env.push_back(key + expand(s.substr(eq + 1), run));
  }
  return env;
}

// The command's CHDIR setting, or "".
std::string directory_of(const Command& c) {
  for (const auto& s : c.settings) {
    if (s.starts_with("CHDIR=")) return s.substr(6);
  }
  return "";
}

int dev_null = -1;

// Starts the command and waits for it; the wall time in seconds, or a
// negative number when it could not be started.
double run_once(const Command& c) {
  std::vector<std::string> env = environment_of(c, c.runs++);
  std::vector<char*> envp;
  for (auto& v : env) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::string program = c.program;
  char* argv[] = {program.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, dev_null, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, dev_null, STDOUT_FILENO);
  const std::string directory = directory_of(c);
  if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
  int status = 0;
  if (rc == 0) waitpid(pid, &status, 0);
  const auto end = std::chrono::steady_clock::now();
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  return std::chrono::duration<double>(end - start).count();
}

double quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const double pos = q * static_cast<double>(v.size() - 1);
  const auto lo = static_cast<std::size_t>(pos);
  const std::size_t hi = std::min(lo + 1, v.size() - 1);
  return v[lo] + (v[hi] - v[lo]) * (pos - static_cast<double>(lo));
}

// Commands from "+ NAME PROGRAM [VAR=VALUE...]" groups.
std::vector<Command> parse_commands(int argc, char** argv, int first) {
  std::vector<Command> commands;
  for (int i = first; i < argc; ++i) {
    if (std::strcmp(argv[i], "+") == 0) {
      if (i + 2 >= argc) break;
      commands.push_back(Command{argv[i + 1], argv[i + 2], {}});
      i += 2;
    } else if (!commands.empty() && std::strchr(argv[i], '=')) {
      commands.back().settings.emplace_back(argv[i]);
    } else {
      std::fprintf(stderr, "bench_spawn: unexpected argument %s\n", argv[i]);
      std::exit(2);
    }
  }
  return commands;
}

// The order of a round: a random permutation of the k commands whose first
// is not `last`, the command that ended the round before.
std::vector<std::size_t> round_order(std::size_t k, std::size_t last) {
  std::vector<std::size_t> order(k);
  for (std::size_t i = 0; i < k; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), rng);
  if (k > 1 && order[0] == last) std::swap(order[0], order[1 + rng() % (k - 1)]);
  return order;
}

int compare(int rounds, int warmup, const std::vector<Command>& commands) {
  const std::size_t k = commands.size();
  std::vector<std::vector<double>> times(k);
  std::vector<std::vector<double>> ratios(k);
  std::size_t last = k;
  for (int r = -warmup; r < rounds; ++r) {
    std::vector<double> round(k);
    const std::vector<std::size_t> order = round_order(k, last);
    last = order.back();
    for (const std::size_t c : order) {
      round[c] = run_once(commands[c]);
      if (round[c] < 0) {
        std::fprintf(stderr, "bench_spawn: cannot start %s\n", commands[c].program.c_str());
        return 1;
      }
    }
    if (r < 0) continue;
    for (std::size_t c = 0; c < k; ++c) {
      times[c].push_back(round[c]);
      ratios[c].push_back(round[c] / round[0]);
    }
  }
  for (std::size_t c = 0; c < k; ++c) {
    std::printf("%s\t%.4f\t%.3f\t%.3f\t%.3f\n", commands[c].name.c_str(), quantile(times[c], 0.5) * 1e3,
                quantile(ratios[c], 0.5), quantile(ratios[c], 0.25), quantile(ratios[c], 0.75));
  }
  return 0;
}

int rate(double seconds, int spawners, const Command& command) {
  int fds[2];
  if (pipe(fds) != 0) return 1;
  for (int s = 0; s < spawners; ++s) {
    if (fork() == 0) {
      close(fds[0]);
      long count = 0;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
      while (std::chrono::steady_clock::now() < deadline) {
        if (run_once(command) < 0) _exit(1);
        ++count;
      }
      const ssize_t n = write(fds[1], &count, sizeof count);
      _exit(n == sizeof count ? 0 : 1);
    }
  }
  close(fds[1]);
  long total = 0, count = 0;
  while (read(fds[0], &count, sizeof count) == sizeof count) total += count;
  while (wait(nullptr) > 0) {
  }
  std::printf("%.0f\n", static_cast<double>(total) / seconds);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  dev_null = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (argc >= 5 && std::strcmp(argv[1], "compare") == 0) {
    const auto commands = parse_commands(argc, argv, 4);
    if (!commands.empty()) return compare(std::atoi(argv[2]), std::atoi(argv[3]), commands);
  }
  if (argc >= 5 && std::strcmp(argv[1], "rate") == 0) {
    Command command{"", argv[4], {}};
    for (int i = 5; i < argc; ++i) command.settings.emplace_back(argv[i]);
    return rate(std::atof(argv[2]), std::max(1, std::atoi(argv[3])), command);
  }
  std::fprintf(stderr,
               "usage: %s compare ROUNDS WARMUP + NAME PROGRAM [VAR=VALUE...] ...\n"
               "       %s rate SECONDS SPAWNERS PROGRAM [VAR=VALUE...]\n",
               argv[0], argv[0]);
  return 2;
}
