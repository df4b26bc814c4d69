// The clock is std::chrono::steady_clock (CLOCK_MONOTONIC on Linux): its tick
// count is the counter and its tick rate the frequency, which is read once and
// cached. The sleep is std::this_thread::sleep_for in whole milliseconds.
#include "io/timer.h"

#include <chrono>
#include <cstdio>
#include <limits>
#include <thread>

namespace {

using clock_type = std::chrono::steady_clock;
static_assert(clock_type::is_steady, "the timer needs a clock that never runs backwards");
static_assert(clock_type::period::num == 1 && clock_type::period::den > 0,
              "the counter must tick a whole number of times per second");

// Process-wide, main thread only: the frequency and whether it has been read.
int64_t clock_frequency = 0;
int clock_frequency_read = 0;

}  // namespace

timestamp timestamp_from_counter(int64_t counter, int64_t frequency) {
  timestamp t{0, 0};
  if (frequency <= 0) return t;  // no counter: report time zero rather than divide by it
  t.seconds = static_cast<int32_t>(counter / frequency);
  // Done in double: the remainder over ticks per microsecond, truncated.
  const double ticks_per_us = static_cast<double>(frequency) * 0.000001;
  t.microseconds = static_cast<int32_t>(static_cast<double>(counter % frequency) / ticks_per_us);
  return t;
}

int read_hires_clock(timestamp* t) {
  if (clock_frequency_read == 0) {
    // The tick rate is a property of the clock type; the steady_clock
    // asserts above keep it positive, so the conversion never divides by 0.
    clock_frequency = static_cast<int64_t>(clock_type::period::den);
    clock_frequency_read = 1;
  }
  if (t == nullptr) return 0;
  const int64_t counter = static_cast<int64_t>(clock_type::now().time_since_epoch().count());
  *t = timestamp_from_counter(counter, clock_frequency);
  return 0;
}

int timer_start(timestamp* t) { return read_hires_clock(t); }

int64_t hires_clock_frequency() { return clock_frequency; }

uint64_t timestamp_diff_us(const timestamp* from, const timestamp* to) {
  const int64_t us = (static_cast<int64_t>(to->seconds) - static_cast<int64_t>(from->seconds)) * 1000000 -
                     static_cast<int64_t>(from->microseconds) + static_cast<int64_t>(to->microseconds);
  return static_cast<uint64_t>(us);
}

uint64_t timer_elapsed_us(const timestamp* start) {
  timestamp now;
  read_hires_clock(&now);
  return timestamp_diff_us(start, &now);
}

uint32_t my_usleep_milliseconds(uint32_t usec) { return usec / 1000; }

void my_usleep(uint32_t usec) {
  const uint32_t ms = my_usleep_milliseconds(usec);
  if (ms == 0) {
    std::this_thread::yield();  // a zero sleep gives up the rest of the time slice
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
}

timer_steps timer_steps_init() {
  timer_steps steps{};
  steps.smallest_step = 1000000;
  return steps;
}

void timer_steps_add(timer_steps* steps, uint64_t elapsed_us) {
  steps->readings++;
  if (elapsed_us == steps->previous) {
    steps->zero_steps++;
  } else if (elapsed_us < steps->previous) {
    steps->negative_steps++;
  } else {
    steps->positive_steps++;
    const uint64_t step = elapsed_us - steps->previous;
    if (step < steps->smallest_step) steps->smallest_step = step;
    if (step > steps->biggest_step) steps->biggest_step = step;
  }
  steps->previous = elapsed_us;
}

void timer_steps_print(const timer_steps* steps) {
  std::printf("  %llu time measurements within ten seconds\n", static_cast<unsigned long long>(steps->readings));
  std::printf("  negative steps: %llu\n", static_cast<unsigned long long>(steps->negative_steps));
  std::printf("  zero steps:     %llu\n", static_cast<unsigned long long>(steps->zero_steps));
  std::printf("  positive steps: %llu\n", static_cast<unsigned long long>(steps->positive_steps));
  std::printf("  smallest (non-zero) time step: %lluusec\n", static_cast<unsigned long long>(steps->smallest_step));
  std::printf("  biggest time step:             %lluusec\n", static_cast<unsigned long long>(steps->biggest_step));
}

void timer_test() {
  std::printf("checking timer functions\n");
  timestamp t0;
  read_hires_clock(&t0);
  timer_steps steps = timer_steps_init();
  uint64_t elapsed;
  do {
    elapsed = timer_elapsed_us(&t0);
    timer_steps_add(&steps, elapsed);
  } while (elapsed < 10000000);
  timer_steps_print(&steps);
}

void sleep_test() {
  for (uint32_t usec = 1000; usec < 256000; usec *= 2) {
    const uint32_t runs = 1000000 / usec;
    uint64_t t_min = std::numeric_limits<uint64_t>::max();
    uint64_t t_max = 0;
    uint64_t sum = 0;
    for (uint32_t i = 0; i < runs; i++) {
      timestamp t1, t2;
      read_hires_clock(&t1);
      my_usleep(usec);
      read_hires_clock(&t2);
      const uint64_t e = timestamp_diff_us(&t1, &t2);
      if (e < t_min) t_min = e;
      if (e > t_max) t_max = e;
      sum += e;
    }
    std::printf("my_usleep(%6u): t_min = %6lluus, t_max = %6lluus, t_avg = %6lluus\n", usec,
                static_cast<unsigned long long>(t_min), static_cast<unsigned long long>(t_max),
                static_cast<unsigned long long>(sum / runs));
  }
}
