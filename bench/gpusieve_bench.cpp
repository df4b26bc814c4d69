// Throughput of the GPU sieve on the host backend at the default settings
// (82486 primes, 64 Mi bits per pass), in bits per second per core, and the
// time of one pass's sieve against the barrett76 GPU-sieve kernel on that
// pass's survivors (p = 66362159, 70 to 71 bits), measured in the same run.
#include <cstdio>
#include <memory>
#include <vector>

#include "app/mystuff.h"
#include "bench/bench_timing.h"
#include "device/host/host_launch.h"
#include "device/host/worker_pool.h"
#include "device/launch.h"
#include "device/runtime.h"
#include "engine/kernel_preinit.h"
#include "gpusieve/gpusieve.h"
// The kernels are inline on the host backend: the benchmark compiles the unit in.
#include "engine/tf_barrett96_gs.cu"

namespace {

constexpr uint32_t EXPONENT = 66362159;
constexpr int BIT_MIN = 70;
constexpr int REPEATS = 3;

}  // namespace

int main() {
  auto owner = std::make_unique<mystuff_t>();
  mystuff_t* stuff = owner.get();
  set_default_gpu_sieve(stuff);
  stuff->verbosity = 1;
  stuff->exponent = EXPONENT;
  setup_gpu_sieve(stuff);
  prepare_gpu_sieve_exponent(stuff);

  const uint64_t k_base = class_start(EXPONENT, BIT_MIN);
  const double bits = static_cast<double>(stuff->gpu_sieve_size);
  auto sieve_pass = [&] {
    launch_gpu_calc_bit_to_clear(stuff, k_base);
    launch_gpu_segment_sieve(stuff, static_cast<uint32_t>(stuff->gpu_sieve_size));
  };

  const unsigned workers = host_worker_count();
  const double sieve_all = best_time(REPEATS, sieve_pass);
  host_set_debug_order(true);  // one worker
  const double sieve_one = best_time(REPEATS, sieve_pass);
  host_set_debug_order(false);

  std::printf("GPU sieve, %d primes, %d bits per pass, %u workers\n", stuff->gpu_sieve_primes,
              stuff->gpu_sieve_size, workers);
  std::printf("  pass on all workers: %8.2f ms, %7.1f Mbit/s, %6.1f Mbit/s per core\n", 1e3 * sieve_all,
              bits / sieve_all / 1e6, bits / sieve_all / 1e6 / workers);
  std::printf("  pass on one worker:  %8.2f ms, %7.1f Mbit/s per core\n", 1e3 * sieve_one, bits / sieve_one / 1e6);

  // The kernel on the survivors of the same pass.
  sieve_pass();
  std::vector<uint32_t> words(stuff->gpu_sieve_size / 32);
  dev_memcpy(words.data(), stuff->d_bitarray, words.size() * 4, DEV_MEMCPY_DEVICE_TO_HOST);
  uint64_t survivors = 0;
  for (uint32_t w : words) survivors += static_cast<uint64_t>(__builtin_popcount(w));

  uint32_t* d_res = nullptr;
  dev_malloc(reinterpret_cast<void**>(&d_res), 32 * sizeof(uint32_t));
  const kernel_preinit pre = compute_preinit(EXPONENT, BIT_MIN);
  const int192 b = preinit_b192(pre.ln2b);
  const int96 k{static_cast<uint32_t>(k_base), static_cast<uint32_t>(k_base >> 32), 0};
  const unsigned blocks = static_cast<unsigned>(stuff->gpu_sieve_size / stuff->gpu_sieve_processing_size);
  // Shared bytes as the class driver sizes them for 82486 primes (22 percent).
  const size_t shared = static_cast<uint32_t>(stuff->gpu_sieve_processing_size) * 22u * 4u / 100u;
  const double kernel = best_time(REPEATS, [&] {
    dev_memset(d_res, 0, 32 * sizeof(uint32_t));
    dev_launch(velkor_barrett76_gs, blocks, THREADS_PER_BLOCK, shared, nullptr, EXPONENT, k, stuff->d_bitarray,
               static_cast<uint32_t>(stuff->gpu_sieve_processing_size), pre.shiftcount, b, d_res);
    dev_synchronize();
  });
  const bool ok = dev_get_last_error() == DEV_SUCCESS;

  std::printf("barrett76_gs on the pass's %llu survivors (%.1f%%), p = %u, %d to %d bits, all workers\n",
              static_cast<unsigned long long>(survivors), 100.0 * survivors / bits, EXPONENT, BIT_MIN, BIT_MIN + 1);
  std::printf("  kernel: %8.2f ms%s\n", 1e3 * kernel, ok ? "" : " (launch failed)");
  std::printf("  sieve / kernel time: %.3f (target at most 0.25)\n", sieve_all / kernel);

  dev_free(d_res);
  dev_free(stuff->d_bitarray);
  dev_free(stuff->d_pinfo);
  dev_free(stuff->d_calc_info);
  return ok ? 0 : 1;
}
