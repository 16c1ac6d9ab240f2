// runtime.cpp: the process-wide clock and random generator.
//
// Every date the system writes and every random choice it makes (display
// numbers, ad picks, temporary names, compaction) comes from
// here, so that tests can set the date in-process and no two requests of the
// same second share their numbers.
#include "runtime.h"

#include <random>
#include <sys/random.h>
#include <time.h>

namespace {

std::time_t (*clock_source)() = nullptr;

// A small fast generator seeded once from getrandom(); the programs live for
// one request, so a seed per process is all the entropy they need.
// xoshiro256**: four words of state, so seeding costs next to nothing (the
// 624 words of a Mersenne twister cost more to seed than the ad server
// spends on the rest of its request).
struct Generator {
  using result_type = std::uint64_t;
  std::uint64_t s[4] = {0, 0, 0, 0};
  static constexpr result_type min() { return 0; }
  static constexpr result_type max() { return ~result_type{0}; }
  static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  result_type operator()() {
    const std::uint64_t result = rotl(s[1] * 5, 7) * 9;
    const std::uint64_t t = s[1] << 17;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = rotl(s[3], 45);
    return result;
  }
  Generator() {
    std::size_t got = 0;
    while (got < sizeof s) {
      ssize_t n = getrandom(reinterpret_cast<char*>(s) + got, sizeof s - got, 0);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    if (got < sizeof s) {
      std::random_device rd;
      for (auto& word : s) word = (static_cast<std::uint64_t>(rd()) << 32) | rd();
    }
    if ((s[0] | s[1] | s[2] | s[3]) == 0) s[0] = 1;  // the one state it never leaves
  }
};

Generator& generator() {
  static Generator g;
  return g;
}

}  // namespace

long long monotonic_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void pause_us(long us) {
  timespec ts{us / 1000000, (us % 1000000) * 1000};
  nanosleep(&ts, nullptr);
}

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

std::uint32_t random_number() { return static_cast<std::uint32_t>(generator()() >> 32); }

std::uint32_t random_below(std::uint32_t n) {
  std::uniform_int_distribution<std::uint32_t> dist(0, n - 1);
  return dist(generator());
}
