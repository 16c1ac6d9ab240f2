// clock_shift.cpp: linked into the benchmark's copies of the image and click
// programs and into its site generator. With BENCH_DAY_OF_MONTH=D in the
// environment the clock runs as if today were day D of the current month
// (same time of day), so that a run measures the 2nd and the 28th of a
// month on whatever day it runs. Without it the clock is the real one.
#include "runtime.h"

#include <cstdlib>
#include <ctime>

namespace {

std::time_t offset = 0;

std::time_t shifted_clock() { return std::time(nullptr) + offset; }

struct ClockShift {
  ClockShift() {
    const char* day = std::getenv("BENCH_DAY_OF_MONTH");
    if (!day) return;
    const int wanted = std::atoi(day);
    if (wanted < 1 || wanted > 28) return;
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    offset = static_cast<std::time_t>(wanted - tm.tm_mday) * 86400;
    set_clock_source(shifted_clock);
  }
} clock_shift;

}  // namespace
