// Many processes on one data directory, as many CGI requests at once: no
// display, no appended entry lost, no reader sees a part of a list, no
// total from a summary that is behind its logs.
#include <gtest/gtest.h>

#include "erase_logs.h"
#include "log_fixture.h"
#include "list_writers.h"

#include <atomic>
#include <set>
#include <sys/mman.h>

namespace {

using logfix::run_in_children;
using logfix::slurp;

class Concurrency : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return dirs.data() + name; }
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dirs.data())) {
      std::string n = e.path().filename();
      if (n.ends_with(".lck") || n.ends_with(".tmp") || n.ends_with(".brk") || n.ends_with(".old")) names.push_back(n);
    }
    return names;
  }
  testenv::TempDirs dirs;
  logfix::Today today{2003, 1, 5};
};

TEST_F(Concurrency, NoDisplayIsLostWhileLogsAreCompacted) {
  constexpr int processes = 16, displays = 2000;
  const std::string log = path("1_5_03_acme.dly");
  int failed = run_in_children(processes, [&](int i) {
    for (int n = 1; n <= displays; ++n) {
      record_display("acme");
      if ((n + i * 7) % 50 == 0) compress_daily_log(log);  // far more often than one in a thousand
      if (n % 500 == 0) record_click("acme");
    }
    return 0;
  });
  ASSERT_EQ(failed, 0);
  LogCounts total = count_log_text(slurp(log));
  EXPECT_EQ(total.displays, processes * displays);
  EXPECT_EQ(total.clicks, processes * displays / 500);
  EXPECT_TRUE(leftovers().empty()) << leftovers().front();
}

TEST_F(Concurrency, AppendsSurviveRemovalsAndSorting) {
  const std::string list = path("sports.grp");
  std::string initial;
  for (int i = 0; i < 60; ++i) initial += "victim" + std::to_string(i) + "\n";
  for (int i = 0; i < 40; ++i) initial += "keep" + std::to_string(i) + "\n";
  dirs.write_data("sports.grp", initial);
  constexpr int appenders = 6, appends = 150;
  int failed = run_in_children(appenders + 2, [&](int i) {
    if (i < appenders) {
      for (int n = 0; n < appends; ++n) {
        std::string name = "new" + std::to_string(i) + "_" + std::to_string(n);
        if (n % 2) listwriters::add_to_file(name, list);
        else add_to_file_once(name, list);
      }
    } else if (i == appenders) {
      for (int v = 0; v < 60; ++v) remove_from_file("victim" + std::to_string(v), list);
    } else {
      for (int n = 0; n < 100; ++n) listwriters::alpha_file(list);
    }
    return 0;
  });
  ASSERT_EQ(failed, 0);
  auto lines = read_lines(list).value_or(std::vector<std::string>{});
  std::multiset<std::string> present(lines.begin(), lines.end());
  for (int i = 0; i < appenders; ++i)
    for (int n = 0; n < appends; ++n)
      EXPECT_EQ(present.count("new" + std::to_string(i) + "_" + std::to_string(n)), 1u) << i << "_" << n;
  for (int i = 0; i < 40; ++i) EXPECT_EQ(present.count("keep" + std::to_string(i)), 1u) << i;
  for (int v = 0; v < 60; ++v) EXPECT_EQ(present.count("victim" + std::to_string(v)), 0u) << v;
  EXPECT_EQ(lines.size(), static_cast<std::size_t>(appenders * appends + 40));
  EXPECT_TRUE(leftovers().empty()) << leftovers().front();
}

TEST_F(Concurrency, ReadersNeverSeeAPartOfAList) {
  const std::string list = path("defaultgp.grp");
  std::string initial;
  for (int i = 0; i < 200; ++i) initial += "account" + std::to_string(i) + "\n";
  dirs.write_data("defaultgp.grp", initial);
  const std::string done = path("writer.done");
  pid_t writer = fork();
  if (writer == 0) {
    for (int n = 0; n < 400; ++n) {
      listwriters::add_to_file("extra", list);
      remove_from_file("extra", list);
      if (n % 20 == 0) listwriters::alpha_file(list);
    }
    std::ofstream(done) << "done";
    _exit(0);
  }
  ASSERT_GT(writer, 0);
  long reads = 0, short_reads = 0;
  while (!std::filesystem::exists(done) || reads < 100) {
    auto lines = read_lines(list);
    ++reads;
    if (!lines || lines->size() < 200) ++short_reads;
  }
  int status = 0;
  waitpid(writer, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(short_reads, 0) << "of " << reads << " reads";
  EXPECT_EQ(read_lines(list).value_or(std::vector<std::string>{}).size(), 200u);
}

TEST_F(Concurrency, ManyWritersPassALeftoverLockFile) {
  // A lock file left over from a crash of an older version, and sixteen
  // writers that meet it at once: it holds none of them back, they take
  // turns, and it is cleared away.
  const std::string list = path("quenby.dat");
  dirs.write_data("quenby.dat.lck", "");
  ASSERT_TRUE(logfix::age_path(list + ".lck", 60));
  dirs.write_data("quenby.dat", "");
  int failed = run_in_children(16, [&](int i) {
    for (int n = 0; n < 20; ++n) {
      // Built by appending: GCC 12 at -O3 reports "literal" + std::string
      // here as an overlapping copy, a false -Wrestrict.
      std::string entry = "w";
      entry += std::to_string(i);
      entry += '_';
      entry += std::to_string(n);
      const Status r = replace_file_atomically(list, [&](const std::optional<std::string>& current) {
        return std::optional<std::string>(current.value_or("") + entry + "\n");
      });
      if (!r.changed()) return 1;
    }
    return 0;
  });
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(read_lines(list).value_or(std::vector<std::string>{}).size(), 16u * 20);
  EXPECT_TRUE(leftovers().empty()) << leftovers().front();
}


// ---------------------------------------------------------------------------
// Displays across midnight, readers of totals and a reset
// ---------------------------------------------------------------------------

// What the test and its children share: the clock every process reads, and
// the displays each account has been sent.
struct SharedState {
  std::atomic<std::time_t> now;
  std::atomic<int> stop;
  std::atomic<long long> attempted[2], done[2];  // record_display called / returned, per account
  std::atomic<int> reset_state;                   // 0 not begun, 1 running, 2 done
  std::atomic<std::time_t> reset_at;
  std::atomic<long long> done_before_reset, attempted_after_reset;
};
SharedState* shared_state = nullptr;
std::time_t shared_clock() { return shared_state->now.load(); }

std::time_t noon_utc(int year, int month, int day, int hour = 12, int minute = 0, int second = 0) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return timegm(&tm);
}

void pause_ms(long ms) {
  timespec ts{ms / 1000, (ms % 1000) * 1000000};
  nanosleep(&ts, nullptr);
}

TEST_F(Concurrency, TotalsStayExactAcrossMidnightsAndAReset) {
  // Account 0 is only counted; account 1 has a large history and is reset
  // once, in the middle of the run.
  const std::string accounts[2] = {"steady", "reset"};
  void* memory = mmap(nullptr, sizeof(SharedState), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(memory, MAP_FAILED);
  shared_state = new (memory) SharedState{};
  shared_state->now = noon_utc(2003, 1, 10);
  set_clock_source(shared_clock);

  long long history[2] = {0, 0};
  for (int k = 1; k <= 400; ++k) {
    std::time_t t = noon_utc(2003, 1, 10) - static_cast<std::time_t>(k) * 86400;
    std::tm tm{};
    gmtime_r(&t, &tm);
    const std::string prefix = date_filename(convert_to_string(tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900));
    const LogCounts counts[2] = {{100 + k, k % 7}, {30000 + k, 0}};
    for (int a = 0; a < 2; ++a) {
      dirs.write_data(prefix + accounts[a] + ".dly", compact_log_text(counts[a]));
      history[a] += counts[a].displays;
    }
  }
  dirs.write_data("date_str.dat", "1/1/01\nNONE\n");
  auto total_of = [&](int a) { return backward_day_walk(accounts[a], "1/31/03", "ERROR").displays; };

  // The work of each process.
  constexpr int recorders = 16, readers = 4;
  std::vector<std::function<int()>> processes;
  for (int i = 0; i < recorders; ++i) {
    processes.push_back([&, i] {
      for (long n = i; !shared_state->stop; ++n) {
        const int a = static_cast<int>(n % 2);
        ++shared_state->attempted[a];
        record_display(accounts[a]);
        ++shared_state->done[a];
      }
      return 0;
    });
  }
  for (int i = 0; i < readers; ++i) {
    processes.push_back([&] {
      while (!shared_state->stop) {
        // The steady account: never below what was recorded before the
        // walk began (a stale summary would miss a closed day), never above
        // what was sent until it ended.
        long long low = shared_state->done[0];
        long long got = total_of(0);
        long long high = shared_state->attempted[0];
        if (got < history[0] + low || got > history[0] + high) {
          std::fprintf(stderr, "steady: %lld not in [%lld, %lld]\n", got, history[0] + low, history[0] + high);
          return 1;
        }
        // The reset account: before the reset its history and more; once
        // it is over, at most what was sent since it began, at least what
        // was sent after it.
        const int state_before = shared_state->reset_state;
        low = shared_state->done[1];
        got = total_of(1);
        high = shared_state->attempted[1];
        const int state_after = shared_state->reset_state;
        if (state_after == 0 && (got < history[1] + low || got > history[1] + high)) {
          std::fprintf(stderr, "reset, before: %lld not in [%lld, %lld]\n", got, history[1] + low, history[1] + high);
          return 1;
        }
        if (state_before == 2) {
          const long long after_low = low - shared_state->attempted_after_reset;
          const long long after_high = high - shared_state->done_before_reset;
          if (got < after_low || got > after_high) {
            std::fprintf(stderr, "reset, after: %lld not in [%lld, %lld]\n", got, after_low, after_high);
            return 1;
          }
        }
      }
      return 0;
    });
  }
  const std::time_t reset_at = noon_utc(2003, 1, 11, 6);
  processes.push_back([&] {
    while (shared_state->now < reset_at) pause_ms(5);
    shared_state->done_before_reset = shared_state->done[1].load();
    shared_state->reset_state = 1;
    erase_logs(accounts[1]);
    shared_state->attempted_after_reset = shared_state->attempted[1].load();
    shared_state->reset_state = 2;
    return 0;
  });

  // The last process moves the clock over two midnights: after the second,
  // the first day of the run is closed and goes into the summaries while
  // displays go on.
  const std::pair<std::time_t, long> clock_steps[] = {
      {noon_utc(2003, 1, 10, 23, 59, 59), 500}, {noon_utc(2003, 1, 11, 0, 0, 0), 300}, {reset_at, 600},
      {noon_utc(2003, 1, 11, 23, 59, 59), 400}, {noon_utc(2003, 1, 12, 0, 0, 0), 300}, {noon_utc(2003, 1, 12, 9), 600},
  };
  processes.push_back([&] {
    for (const auto& [when, hold_ms] : clock_steps) {
      pause_ms(hold_ms);
      shared_state->now = when;
    }
    pause_ms(600);
    shared_state->stop = 1;
    return 0;
  });
  int failed = run_in_children(static_cast<int>(processes.size()),
                               [&](int i) { return processes[static_cast<std::size_t>(i)](); });
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(shared_state->reset_state, 2);

  // Every display sent is in the logs, and the summaries agree with them.
  for (int a = 0; a < 2; ++a) {
    SCOPED_TRACE(accounts[a]);
    EXPECT_EQ(shared_state->attempted[a], shared_state->done[a]);
    DayWalk got = backward_day_walk(accounts[a], "1/31/03", "ERROR");
    DayWalk literal = backward_day_walk_of_logs(accounts[a], "1/31/03", "ERROR");
    EXPECT_EQ(got.displays, literal.displays);
    EXPECT_EQ(got.days.size(), literal.days.size());
    // Written whole on the last day, or brought up to it by that day's note.
    const std::string summary = slurp(summary_file(data_directory(), accounts[a]));
    EXPECT_TRUE(summary.starts_with("closed days before 2003-01-11\n") || summary.find("\non 2003-01-12") != std::string::npos)
        << summary;
  }
  EXPECT_EQ(total_of(0), history[0] + shared_state->done[0]);
  const long long after = total_of(1);
  EXPECT_GE(after, shared_state->done[1] - shared_state->attempted_after_reset);
  EXPECT_LE(after, shared_state->attempted[1] - shared_state->done_before_reset);
  EXPECT_GT(shared_state->done[1] - shared_state->attempted_after_reset, 0) << "displays after the reset";
  EXPECT_TRUE(leftovers().empty()) << leftovers().front();
  set_clock_source(nullptr);
  munmap(memory, sizeof(SharedState));
}

}  // namespace
