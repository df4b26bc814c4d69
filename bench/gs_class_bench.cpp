// Speed of one class on the GPU sieve through its class driver, on the host
// backend at the default settings (82486 primes, 64 Mi bits per pass, 16 Ki
// bits per block), p = 66362159 from 2^70 to 2^71 with barrett76_mul32_gs:
// the first passes of a class, timed whole, then the same passes' sieve alone
// and the bare kernel alone on each pass's survivors, all in the same run.
// Prints candidates (sieve positions) per second, the sieve's share of the
// class time, the driver's rate against the bare kernel's, and all workers
// against one.
#include <cstdio>
#include <memory>
#include <string>

#include "app/mystuff.h"
#include "bench/bench_timing.h"
#include "device/host/host_launch.h"
#include "device/host/worker_pool.h"
#include "device/runtime.h"
#include "engine/gs_class_driver.h"
#include "engine/int_conversions.h"
#include "engine/kernel_id.h"
#include "engine/kernel_preinit.h"
#include "engine/kernel_table.h"
#include "gpusieve/gpusieve.h"

namespace {

constexpr uint32_t EXPONENT = 66362159;
constexpr int BIT_MIN = 70;
constexpr int KERNEL = KERNEL_BARRETT76_MUL32_GS;
constexpr int PASSES = 8;   // of the class, on all workers
constexpr int REPEATS = 5;  // the fastest counts: other load only slows a run down
constexpr size_t RES_BYTES = 32 * sizeof(uint32_t);

}  // namespace

int main() {
  auto owner = std::make_unique<mystuff_t>();
  mystuff_t* stuff = owner.get();
  set_default_gpu_sieve(stuff);
  stuff->mode = MODE_SELFTEST_SHORT;  // no progress line
  stuff->exponent = EXPONENT;
  stuff->bit_min = BIT_MIN;
  stuff->bit_max_stage = BIT_MIN + 1;
  dev_properties props{};
  dev_get_properties(&props, 0);
  stuff->max_shared_memory = static_cast<int32_t>(props.shared_mem_per_multiprocessor);
  stuff->max_shared_memory_per_block = static_cast<int32_t>(props.shared_mem_per_block_optin);
  dev_malloc(reinterpret_cast<void**>(&stuff->d_RES), RES_BYTES);
  dev_host_alloc(reinterpret_cast<void**>(&stuff->h_RES), RES_BYTES);
  setup_gpu_sieve(stuff);

  const uint64_t k_min = class_start(EXPONENT, BIT_MIN);
  const uint64_t step = uint64_t(stuff->gpu_sieve_size) * NUM_CLASSES;
  const class_driver_t driver = class_driver_for(KERNEL);
  const kernel_entry& kernel = kernel_table_entry(KERNEL);
  const uint32_t processing = static_cast<uint32_t>(stuff->gpu_sieve_processing_size);
  const uint32_t shared = gs_k_deltas_bytes(stuff->gpu_sieve_primes, processing);
  const kernel_preinit pre = compute_preinit(EXPONENT, BIT_MIN);
  const int192 b = preinit_b192(pre.ln2b);

  auto run_class = [&](int passes) { driver(stuff, k_min, k_min + passes * step - 1); };
  auto sieve_pass = [&](int pass) {
    launch_gpu_calc_bit_to_clear(stuff, k_min + pass * step);
    launch_gpu_segment_sieve(stuff, static_cast<uint32_t>(stuff->gpu_sieve_size));
  };
  auto kernel_pass = [&](int pass) {
    kernel.launch_gs(static_cast<unsigned>(stuff->gpu_sieve_size) / processing, shared, EXPONENT,
                     k_to_int96(k_min + pass * step), stuff->d_bitarray, processing, pre.shiftcount, b, stuff->d_RES,
                     kernel_bit_max64(BIT_MIN));
    dev_synchronize();
  };

  prepare_gpu_sieve_exponent(stuff);  // once per exponent, outside the class time
  run_class(1);                       // warm-up
  const double class_all = best_time(REPEATS, [&] { run_class(PASSES); });
  const double sieve_all = best_time(REPEATS, [&] {
    for (int p = 0; p < PASSES; ++p) sieve_pass(p);
  });
  // The bare kernel on each pass's survivors: sieve untimed, kernel timed.
  double kernel_all = 0;
  for (int p = 0; p < PASSES; ++p) {
    sieve_pass(p);
    kernel_all += best_time(REPEATS, [&] { kernel_pass(p); });
  }
  const bool ok = dev_get_last_error() == DEV_SUCCESS;

  const unsigned workers = host_worker_count();
  host_set_debug_order(true);  // one worker
  const double class_one = best_time(1, [&] { run_class(1); });
  const double sieve_one = best_time(1, [&] { sieve_pass(0); });
  const double kernel_one = best_time(1, [&] { kernel_pass(0); });
  host_set_debug_order(false);

  const double bits_all = double(PASSES) * stuff->gpu_sieve_size;
  const double rate_all = bits_all / class_all;
  const double rate_one = double(stuff->gpu_sieve_size) / class_one;
  const double kernel_rate = bits_all / kernel_all;

  std::printf("One class on the GPU sieve: %s, p = %u, %d to %d bits, first %d passes of %d Mi bits\n",
              kernel_display_name(KERNEL), EXPONENT, BIT_MIN, BIT_MIN + 1, PASSES, stuff->gpu_sieve_size >> 20);
  std::printf("  %d sieve primes, %u bits per block, %u workers, vector unit %s, load average %s\n",
              stuff->gpu_sieve_primes, processing, workers, vector_unit(), load_average().c_str());
  std::printf("  driver, all workers:  %8.1f M candidates/s (%.3f s per pass)\n", rate_all / 1e6, class_all / PASSES);
  std::printf("  sieve share of the class time:        %.3f (target at most 0.25)\n", sieve_all / class_all);
  std::printf("  driver / bare kernel rate:            %.3f (target at least 0.85; kernel %.1f M/s)\n",
              rate_all / kernel_rate, kernel_rate / 1e6);
  std::printf("  driver / (sieve + bare kernel) time:  %.3f (the driver's own cost)\n",
              (sieve_all + kernel_all) / class_all);
  std::printf("  driver, one worker:   %8.1f M candidates/s\n", rate_one / 1e6);
  std::printf("  all / (workers x one worker):         %.3f (target at least 0.85)\n", rate_all / (workers * rate_one));
  std::printf("    of the sieve alone %.3f, of the kernel alone %.3f\n", sieve_one * PASSES / (workers * sieve_all),
              kernel_one * PASSES / (workers * kernel_all));
  std::printf("  candidates are sieve positions (grid count x block bits), as the progress line counts them\n");

  dev_free(stuff->d_RES);
  dev_free_host(stuff->h_RES);
  dev_free(stuff->d_bitarray);
  dev_free(stuff->d_pinfo);
  dev_free(stuff->d_calc_info);
  if (!ok) std::printf("  a launch failed\n");
  return ok ? 0 : 1;
}
