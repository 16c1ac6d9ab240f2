// runtime.h: the process-wide clock and random generator.
//
// Every date the system writes and every random choice it makes (display
// numbers, ad picks, temporary names, compaction, scrambling) comes from
// here: tests set the date in-process, and no two requests of the same
// second share their numbers.
#pragma once

#include <cstdint>
#include <ctime>


// The current time in seconds. Every date of the system comes from here.
std::time_t current_time();
// The current local time (time zone from the environment).
std::tm local_now();
// Replaces the clock source; only unit tests call this. nullptr restores the
// real clock.
void set_clock_source(std::time_t (*source)());

// Milliseconds on the monotonic clock, for waits: a step of the clock
// cannot cut a wait short or stretch it.
long long monotonic_ms();
// Sleeps `us` microseconds.
void pause_us(long us);

// One generator for the whole process, seeded once from the kernel's entropy
// source: requests of the same second draw different numbers.
std::uint32_t random_number();
// A number in [0, n); n must be positive.
std::uint32_t random_below(std::uint32_t n);
