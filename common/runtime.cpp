// runtime.cpp: the process-wide clock and random generator.
//
// Every date the system writes and every random choice it makes (display
// numbers, ad picks, temporary names, compaction, scrambling) comes from
// here, so that tests can set the date in-process and no two requests of the
// same second share their numbers.
#include "common.h"

#include <random>
#include <sys/random.h>

namespace {

std::time_t (*clock_source)() = nullptr;

// A small fast generator seeded once from getrandom(); the programs live for
// one request, so a seed per process is all the entropy they need.
struct Generator {
  std::mt19937 engine;
  Generator() {
    std::uint32_t seed[8];
    std::size_t got = 0;
    while (got < sizeof seed) {
      ssize_t n = getrandom(reinterpret_cast<char*>(seed) + got, sizeof seed - got, 0);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    if (got < sizeof seed) {
      std::random_device rd;
      for (auto& s : seed) s = rd();
    }
    std::seed_seq seq(std::begin(seed), std::end(seed));
    engine.seed(seq);
  }
};

Generator& generator() {
  static Generator g;
  return g;
}

}  // namespace

std::time_t current_time() {
  return clock_source ? clock_source() : std::time(nullptr);
}

std::tm local_now() {
  std::time_t now = current_time();
  std::tm tm{};
  localtime_r(&now, &tm);
  return tm;
}

void set_clock_source(std::time_t (*source)()) { clock_source = source; }

std::uint32_t random_number() { return static_cast<std::uint32_t>(generator().engine()); }

std::uint32_t random_below(std::uint32_t n) {
  std::uniform_int_distribution<std::uint32_t> dist(0, n - 1);
  return dist(generator().engine);
}
