// stress_writer: loops one writing operation of the shared runtime, for the
// crash and load tests. It runs until it is killed, or for a given number of
// rounds, and takes every file name from its arguments.
//
//   stress_writer list-rewrite LIST ENTRY [STOP_FILE]
//       forever, or until STOP_FILE exists: take ENTRY out of LIST, append
//       it again, sort LIST. Prints how many rounds it ran.
//   stress_writer append-compact LOG
//       forever: append a few tally letters to LOG, then compact it. Before
//       each append it prints "a <displays> <clicks>" and after it "d", so
//       that whoever kills it knows which totals LOG may hold.
//   stress_writer compact-logs DIR ROUNDS PAUSE_MS [STOP_FILE]
//       ROUNDS times, or until STOP_FILE exists: compact every day log
//       (*.dly) of DIR, then pause. Prints how many compactions it ran.
//   stress_writer hold-lock FILE
//       starts a rewrite of FILE and, holding its lock, prints "holding" and
//       sleeps until it is killed: a writer that dies in the middle of it.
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
#include "../support/list_writers.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

void say(const std::string& line) {
  std::string text = line + "\n";
  // Unbuffered: a line said is a line the killer sees.
  if (::write(1, text.data(), text.size()) < 0) std::exit(1);
}

int list_rewrite(const std::string& list, const std::string& entry, const std::string& stop_file) {
  long long rounds = 0;
  while (stop_file.empty() || ::access(stop_file.c_str(), F_OK) != 0) {
    remove_from_file(entry, list);
    listwriters::add_to_file(entry, list);
    listwriters::alpha_file(list);
    ++rounds;
  }
  say("rounds " + std::to_string(rounds));
  return 0;
}

[[noreturn]] void append_compact(const std::string& log) {
  for (unsigned round = 0;; ++round) {
    const int displays = 1 + static_cast<int>(round % 37), clicks = static_cast<int>(round % 3);
    say("a " + std::to_string(displays) + " " + std::to_string(clicks));
    append_under_lock(log, std::string(static_cast<std::size_t>(displays), 'B') +
                                   std::string(static_cast<std::size_t>(clicks), 'C'));
    say("d");
    compress_daily_log(log);
  }
}

std::vector<std::string> day_logs(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dly") == 0) names.push_back(dir + "/" + name);
    }
    ::closedir(d);
  }
  return names;
}

int compact_logs(const std::string& dir, int rounds, int pause_ms, const std::string& stop_file) {
  long long compactions = 0;
  for (int r = 0; r < rounds; ++r) {
    if (!stop_file.empty() && ::access(stop_file.c_str(), F_OK) == 0) break;
    for (const auto& log : day_logs(dir)) {
      compress_daily_log(log);
      ++compactions;
    }
    timespec pause{pause_ms / 1000, (pause_ms % 1000) * 1000000L};
    nanosleep(&pause, nullptr);
  }
  say("compactions " + std::to_string(compactions));
  return 0;
}

[[noreturn]] void hold_lock(const std::string& file) {
  replace_file_atomically(file, [](const std::optional<std::string>& current) {
    say("holding");
    for (;;) ::pause();
    return current;
  });
  say("the lock could not be taken");
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  if ((a.size() == 3 || a.size() == 4) && a[0] == "list-rewrite") {
    return list_rewrite(a[1], a[2], a.size() == 4 ? a[3] : "");
  }
  if (a.size() == 2 && a[0] == "append-compact") append_compact(a[1]);
  if (a.size() == 2 && a[0] == "hold-lock") hold_lock(a[1]);
  if ((a.size() == 4 || a.size() == 5) && a[0] == "compact-logs") {
    return compact_logs(a[1], std::atoi(a[2].c_str()), std::atoi(a[3].c_str()), a.size() == 5 ? a[4] : "");
  }
  std::fprintf(stderr, "usage: stress_writer list-rewrite LIST ENTRY [STOP_FILE] | append-compact LOG | compact-logs DIR ROUNDS PAUSE_MS [STOP_FILE] | hold-lock FILE\n");
  return 2;
}
