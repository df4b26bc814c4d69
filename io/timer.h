// The program's one clock: a monotonic counter read as whole seconds and
// microseconds, elapsed time in microseconds, a whole-millisecond sleep, and
// the two diagnostic reports of "--timertest" and "--sleeptest".
#pragma once

#include <cstdint>

// A clock reading: counter / frequency, split into seconds and the remainder
// in microseconds (0..999999). Same layout in 32- and 64-bit builds.
struct timestamp {
  int32_t seconds;
  int32_t microseconds;
};

// Caches the counter frequency on first use (also for a null t); fills *t
// with the current reading when t is not null. Always returns 0.
int read_hires_clock(timestamp* t);

// Starts a measurement: the same as read_hires_clock(t). Always returns 0.
int timer_start(timestamp* t);

// Microseconds from *start to now; a reading earlier than start gives a
// value near 2^64.
uint64_t timer_elapsed_us(const timestamp* start);

// Microseconds from *from to *to, with every term widened to signed 64 bits
// and the result taken as unsigned: the arithmetic of timer_elapsed_us.
uint64_t timestamp_diff_us(const timestamp* from, const timestamp* to);

// Splits a counter value into a timestamp at the given frequency (ticks per
// second, above 0).
timestamp timestamp_from_counter(int64_t counter, int64_t frequency);

// The cached counter frequency; 0 until the clock has first been read.
int64_t hires_clock_frequency();

// Sleeps usec / 1000 whole milliseconds; below 1000 it only yields the CPU.
void my_usleep(uint32_t usec);
// The whole milliseconds that my_usleep(usec) sleeps.
uint32_t my_usleep_milliseconds(uint32_t usec);

// Step statistics of successive elapsed-time readings, as timer_test counts
// them. Start from timer_steps_init; each reading goes through timer_steps_add.
struct timer_steps {
  uint64_t readings;
  uint64_t negative_steps;
  uint64_t zero_steps;
  uint64_t positive_steps;
  uint64_t smallest_step;  // of the positive steps; 1000000 until one is smaller
  uint64_t biggest_step;
  uint64_t previous;  // the last reading, 0 at the start
};

timer_steps timer_steps_init();
void timer_steps_add(timer_steps* steps, uint64_t elapsed_us);
void timer_steps_print(const timer_steps* steps);

// "--timertest": reads the clock for ten seconds and reports its steps.
void timer_test();

// "--sleeptest": times my_usleep for 1000 to 128000 microseconds.
void sleep_test();
