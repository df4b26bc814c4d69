// Speed of the CPU sieve and of a class on it, on the host backend, at
// p = 66362159 from 2^70 to 2^71 with barrett76_mul32 and the start-up's grid
// size: the sieve's candidates per second on this thread at the default and
// at the largest SievePrimes against the kernel's consumption on the workers
// (the ratio must stay above 1 for the sieve to keep them busy); then the
// same k range of one class through the CPU-sieve and through the GPU-sieve
// class driver in the same run (default settings of both), as a time ratio.
// "whole" as the argument runs the whole class instead of its first part.
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "app/device_setup.h"
#include "app/mystuff.h"
#include "bench/bench_timing.h"
#include "device/host/worker_pool.h"
#include "device/runtime.h"
#include "engine/classes.h"
#include "engine/cpu_sieve.h"
#include "engine/int_conversions.h"
#include "engine/kernel_id.h"
#include "engine/kernel_preinit.h"
#include "engine/kernel_table.h"
#include "gpusieve/gpusieve.h"

namespace {

constexpr uint32_t EXPONENT = 66362159;
constexpr int BIT_MIN = 70;
constexpr int REPEATS = 3;        // the fastest counts: other load only slows a run down
constexpr int SIEVE_TABLES = 20;  // per timed sieve run
constexpr int GS_PASSES = 3;      // the part of a class: this many GPU-sieve passes of k
constexpr int DEFAULT_SIEVE_PRIMES = 25000;

// Candidates per second of sieve_candidates on this thread.
double sieve_rate(mystuff_t* m, int32_t sieve_primes, uint64_t k_min) {
  const int32_t n = m->threads_per_grid;
  const double seconds = best_time(REPEATS, [&] {
    sieve_init_class(EXPONENT, sieve_primes, k_min);
    for (int t = 0; t < SIEVE_TABLES; ++t) sieve_candidates(n, m->h_ktab[t % 2], sieve_primes);
  });
  return double(SIEVE_TABLES) * n / seconds;
}

// Candidates per second of the kernel on all workers, launched table after
// table on the streams as the driver launches them.
double kernel_rate(mystuff_t* m, const kernel_entry& kernel, uint64_t k_min) {
  const int32_t n = m->threads_per_grid;
  sieve_init_class(EXPONENT, DEFAULT_SIEVE_PRIMES, k_min);
  sieve_candidates(n, m->h_ktab[0], DEFAULT_SIEVE_PRIMES);
  for (int j = 0; j < m->num_streams; ++j) {
    dev_memcpy(m->d_ktab[j], m->h_ktab[0], size_t(n) * sizeof(uint32_t), DEV_MEMCPY_HOST_TO_DEVICE);
  }
  const kernel_preinit pre = compute_preinit(EXPONENT, BIT_MIN);
  const int192 b = preinit_b192(pre.ln2b);
  const unsigned blocks = static_cast<unsigned>(n / THREADS_PER_BLOCK);
  const int launches = 4 * m->num_streams;
  const double seconds = best_time(REPEATS, [&] {
    for (int l = 0; l < launches; ++l) {
      const int j = l % m->num_streams;
      kernel.launch_cpu32(blocks, m->stream[j], EXPONENT, k_to_int96(k_min), m->d_ktab[j], pre.shiftcount, b,
                          m->d_RES, kernel_bit_max64(BIT_MIN));
    }
    dev_synchronize();
  });
  return double(launches) * n / seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const bool whole_class = argc > 1 && std::strcmp(argv[1], "whole") == 0;
  auto owner = std::make_unique<mystuff_t>();
  mystuff_t* m = owner.get();
  // The start-up's defaults.
  m->num_streams = 3;
  m->cpu_streams = 3;
  m->threads_per_grid_max = 131072 << 3;
  m->sieve_primes = DEFAULT_SIEVE_PRIMES;
  m->sieve_primes_adjust = 0;  // one class: keep the default
  m->allow_sleep = 0;
  set_default_gpu_sieve(m);
  m->mode = MODE_SELFTEST_SHORT;  // no progress line
  m->exponent = EXPONENT;
  m->bit_min = BIT_MIN;
  m->bit_max_stage = BIT_MIN + 1;
  dev_properties props{};
  dev_get_properties(&props, 0);
  m->max_shared_memory = static_cast<int32_t>(props.shared_mem_per_block);
  m->threads_per_grid = threads_per_grid_for(props.multiprocessor_count, m->threads_per_grid_max);
  if (create_streams_and_buffers(m) != 0) return 1;
  sieve_init();
  setup_gpu_sieve(m);
  prepare_gpu_sieve_exponent(m);  // once per exponent, outside the class time

  const unsigned workers = host_worker_count();
  const uint64_t k_min = class_start(EXPONENT, BIT_MIN);
  const kernel_entry& cpu_kernel = kernel_table_entry(KERNEL_BARRETT76_MUL32);
  std::printf("CPU sieve: p = %u, %d to %d bits, %d candidates per table, %u workers, vector unit %s\n", EXPONENT,
              BIT_MIN, BIT_MIN + 1, m->threads_per_grid, workers, vector_unit());
  std::printf("  load average %s\n", load_average().c_str());

  const double consumed = kernel_rate(m, cpu_kernel, k_min);
  std::printf("  %s on all workers: %8.2f M candidates/s\n", kernel_display_name(KERNEL_BARRETT76_MUL32),
              consumed / 1e6);
  for (int32_t primes : {DEFAULT_SIEVE_PRIMES, SIEVE_PRIMES_MAX}) {
    const double sieved = sieve_rate(m, primes, k_min);
    std::printf("  sieve, SievePrimes %6d, one thread: %8.2f M candidates/s, sieve / kernel %.3f (target above 1)\n",
                primes, sieved / 1e6, sieved / consumed);
  }

  // The same k of one class through both drivers.
  const uint64_t k_max = whole_class ? calculate_k(EXPONENT, BIT_MIN + 1)
                                     : k_min + uint64_t(GS_PASSES) * uint64_t(m->gpu_sieve_size) * NUM_CLASSES - 1;
  const int repeats = whole_class ? 1 : REPEATS;
  auto run_class = [&](int kernel) {
    if (kernel == KERNEL_BARRETT76_MUL32) sieve_init_class(EXPONENT, m->sieve_primes, k_min);
    class_driver_for(kernel)(m, k_min, k_max);
  };
  const double cpu_class = best_time(repeats, [&] { run_class(KERNEL_BARRETT76_MUL32); });
  const int32_t cpu_tables = m->stats.grid_count;
  const double gs_class = best_time(repeats, [&] { run_class(KERNEL_BARRETT76_MUL32_GS); });
  const bool ok = dev_get_last_error() == DEV_SUCCESS;

  const double positions = double((k_max - k_min) / NUM_CLASSES + 1);
  std::printf("One class, %s: %.0f M sieve positions (k from %llu to %llu)\n",
              whole_class ? "whole" : "first part", positions / 1e6, static_cast<unsigned long long>(k_min),
              static_cast<unsigned long long>(k_max));
  std::printf("  CPU sieve, %s, SievePrimes %d, %d streams: %8.3f s, %d tables, %6.1f M positions/s\n",
              kernel_display_name(KERNEL_BARRETT76_MUL32), m->sieve_primes, m->num_streams, cpu_class, cpu_tables,
              positions / cpu_class / 1e6);
  std::printf("  GPU sieve, %s, GPUSievePrimes %d:   %8.3f s, %6.1f M positions/s\n",
              kernel_display_name(KERNEL_BARRETT76_MUL32_GS), m->gpu_sieve_primes, gs_class,
              positions / gs_class / 1e6);
  std::printf("  CPU-sieve class time / GPU-sieve class time: %.3f (target at most 1.2)\n", cpu_class / gs_class);

  release_streams_and_buffers(m);
  sieve_free();
  if (!ok) std::printf("  a launch failed\n");
  return ok ? 0 : 1;
}
