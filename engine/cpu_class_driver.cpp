// One class on the CPU sieve. Every host table is in one place at a time:
// held by the stream that last sent it, pending in the pool (full, waiting
// for an idle stream; a stack, newest last) or free in the pool. A table is
// refilled only after its stream was seen idle, so no copy can still read it.
#include "engine/cpu_class_driver.h"

#include <algorithm>
#include <cstdio>

#include "app/mystuff.h"
#include "app/params.h"
#include "device/runtime.h"
#include "engine/class_factors.h"
#include "engine/cpu_sieve.h"
#include "engine/int_conversions.h"
#include "engine/kernel_id.h"
#include "engine/kernel_preinit.h"
#include "engine/kernel_table.h"
#include "io/progress_line.h"
#include "io/timer.h"

namespace {

constexpr size_t RES_BYTES = 32 * sizeof(uint32_t);
constexpr uint32_t FIRST_SLEEP_US = 1000;
constexpr uint32_t LONGEST_SLEEP_US = 500000;

// What stays fixed for the launches of one class.
struct class_launch {
  const kernel_entry& kernel;
  uint32_t exp;
  int shiftcount;
  int144 b144;  // the 71-bit kernel's b
  int192 b192;  // everyone else's
  int bit_max64;
  unsigned blocks;
};

void launch_table(const class_launch& l, dev_stream_t stream, uint64_t k_base, uint32_t* d_table, uint32_t* d_RES) {
  if (l.kernel.word_bits == 24) {
    l.kernel.launch_cpu24(l.blocks, stream, l.exp, k_to_int72(k_base), d_table, l.shiftcount, l.b144, d_RES);
  } else {
    l.kernel.launch_cpu32(l.blocks, stream, l.exp, k_to_int96(k_base), d_table, l.shiftcount, l.b192, d_RES,
                          l.bit_max64);
  }
}

}  // namespace

int32_t adjusted_sieve_primes(int32_t sieve_primes, float cpu_wait, int32_t upper_limit, int32_t lower_limit) {
  if (cpu_wait > 6.0f && sieve_primes < upper_limit) return std::min(sieve_primes * 9 / 8, upper_limit);
  if (cpu_wait < 2.0f && sieve_primes > lower_limit) return std::max(sieve_primes * 7 / 8, lower_limit);
  return sieve_primes;
}

float class_cpu_wait(uint64_t wait_sum_us, uint64_t class_time_ms, int32_t grid_count, int32_t num_streams) {
  if (grid_count <= 2 * num_streams) return -1.0f;
  return static_cast<float>(wait_sum_us) / (static_cast<float>(class_time_ms) * 10.0f);
}

uint32_t next_sleep_us(uint32_t sleep_us) { return std::min(sleep_us * 3 / 2, LONGEST_SLEEP_US); }

int run_class_cpu(const kernel_entry& kernel, mystuff_t* mystuff, uint64_t k_min, uint64_t k_max) {
  timestamp class_timer, wait_timer;
  timer_start(&class_timer);

  const kernel_preinit pre = compute_preinit(mystuff->exponent, mystuff->bit_min);
  const int32_t n = mystuff->threads_per_grid;
  const class_launch launch{kernel,
                            mystuff->exponent,
                            pre.shiftcount,
                            kernel.word_bits == 24 ? preinit_b144(pre.ln2b) : int144{},
                            kernel.word_bits == 24 ? int192{} : preinit_b192(pre.ln2b),
                            kernel_bit_max64(mystuff->bit_min),
                            static_cast<unsigned>((n + THREADS_PER_BLOCK - 1) / THREADS_PER_BLOCK)};
  const int num_streams = mystuff->num_streams;
  const int cpu_streams = mystuff->cpu_streams;
  const int32_t sieve_primes = mystuff->sieve_primes;

  // Stream j starts out holding table j, the pool the tables after them.
  int stream_table[NUM_STREAMS_MAX];
  int pool_table[CPU_STREAMS_MAX];
  uint64_t pool_k[CPU_STREAMS_MAX] = {};
  for (int j = 0; j < num_streams; ++j) stream_table[j] = j;
  for (int j = 0; j < cpu_streams; ++j) pool_table[j] = num_streams + j;
  int pending = 0;
  int32_t grid_count = 0;
  uint64_t wait_sum = 0;
  uint32_t sleep_us = FIRST_SLEEP_US;
  bool stream_failed = false;

  // Word 0 only, on the default stream: ordered before every launch below.
  dev_memset_async(mystuff->d_RES, 0, sizeof(uint32_t), nullptr);

  timer_start(&wait_timer);
  uint64_t k = k_min;
  bool sieved_to_end = k > k_max;
  while (!stream_failed && (!sieved_to_end || pending > 0)) {
    if (!sieved_to_end && pending < cpu_streams) {
      const int t = pool_table[pending];
      sleep_us = FIRST_SLEEP_US;
      // The pipeline's start-up, while the streams first fill, is not waiting.
      if (grid_count > num_streams) wait_sum += timer_elapsed_us(&wait_timer);
      uint32_t* table = mystuff->h_ktab[t];
      sieve_candidates(n, table, sieve_primes);
      ++grid_count;
      pool_k[pending++] = k;
      const uint64_t step = (uint64_t{table[n - 1]} + 1) * NUM_CLASSES;
      sieved_to_end = step > k_max - k;  // also where k + step would pass 2^64
      k += step;
      timer_start(&wait_timer);
    } else if (mystuff->allow_sleep == 1) {
      my_usleep(sleep_us);
      sleep_us = next_sleep_us(sleep_us);
    }

    // Hand the newest full table to each idle stream, one per stream.
    for (int j = 0; j < num_streams && pending > 0; ++j) {
      const dev_error_t state = dev_stream_query(mystuff->stream[j]);
      if (state == DEV_ERROR_NOT_READY) continue;
      if (state != DEV_SUCCESS) {
        stream_failed = true;  // it would never become idle
        break;
      }
      --pending;
      const int t = pool_table[pending];
      pool_table[pending] = stream_table[j];
      stream_table[j] = t;
      dev_memcpy_async(mystuff->d_ktab[j], mystuff->h_ktab[t], static_cast<size_t>(n) * sizeof(uint32_t),
                       DEV_MEMCPY_HOST_TO_DEVICE, mystuff->stream[j]);
      launch_table(launch, mystuff->stream[j], pool_k[pending], mystuff->d_ktab[j], mystuff->d_RES);
    }
  }

  if (dev_synchronize() != DEV_SUCCESS) std::printf("per class final cudaThreadSynchronize failed!\n");
  dev_memcpy(mystuff->h_RES, mystuff->d_RES, RES_BYTES, DEV_MEMCPY_DEVICE_TO_HOST);

  const uint64_t class_ms = std::max<uint64_t>(timer_elapsed_us(&class_timer) / 1000, 1);
  mystuff->stats.grid_count = grid_count;
  mystuff->stats.class_time = class_ms;
  mystuff->stats.cpu_wait = class_cpu_wait(wait_sum, class_ms, grid_count, num_streams);

  print_status_line(mystuff);

  if (mystuff->stats.cpu_wait >= 0.0f && mystuff->sieve_primes_adjust == 1 && mystuff->mode != MODE_SELFTEST_SHORT) {
    mystuff->sieve_primes = adjusted_sieve_primes(mystuff->sieve_primes, mystuff->stats.cpu_wait,
                                                  mystuff->sieve_primes_upper_limit, mystuff->sieve_primes_min);
  }

  const uint32_t count = mystuff->h_RES[0];
  print_class_factors(mystuff, count, kernel.word_bits);
  return static_cast<int>(count);
}

#define CPU_CLASS_DRIVER(name, id)                                   \
  int name(mystuff_t* mystuff, uint64_t k_min, uint64_t k_max) {     \
    return run_class_cpu(kernel_table_entry(id), mystuff, k_min, k_max); \
  }

CPU_CLASS_DRIVER(run_class_71, KERNEL_71BIT_MUL24)
CPU_CLASS_DRIVER(run_class_75, KERNEL_75BIT_MUL32)
CPU_CLASS_DRIVER(run_class_95, KERNEL_95BIT_MUL32)
CPU_CLASS_DRIVER(run_class_barrett76, KERNEL_BARRETT76_MUL32)
CPU_CLASS_DRIVER(run_class_barrett77, KERNEL_BARRETT77_MUL32)
CPU_CLASS_DRIVER(run_class_barrett79, KERNEL_BARRETT79_MUL32)
CPU_CLASS_DRIVER(run_class_barrett87, KERNEL_BARRETT87_MUL32)
CPU_CLASS_DRIVER(run_class_barrett88, KERNEL_BARRETT88_MUL32)
CPU_CLASS_DRIVER(run_class_barrett92, KERNEL_BARRETT92_MUL32)
