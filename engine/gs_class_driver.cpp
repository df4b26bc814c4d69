// One class on the GPU sieve: the inverses for a new exponent, then passes of
// CalcBitToClear, SegSieve and the kernel, each waited for; the result buffer
// read back once; the progress line and up to RES_MAX_FACTORS factor lines.
#include "engine/gs_class_driver.h"

#include <cstdio>
#include <cstdlib>

#include "app/mystuff.h"
#include "app/params.h"
#include "device/runtime.h"
#include "engine/class_factors.h"
#include "engine/int_conversions.h"
#include "engine/kernel_id.h"
#include "engine/kernel_preinit.h"
#include "engine/kernel_table.h"
#include "gpusieve/gpusieve.h"
#include "io/progress_line.h"
#include "io/timer.h"

namespace {

constexpr size_t RES_BYTES = 32 * sizeof(uint32_t);

// Ends the process when a kernel block cannot get the shared memory it needs:
// the need (the k_deltas list plus the block's share) within the
// multiprocessor's shared memory, and the list within what one block may have
// once the kernel opted in, less the kernel's static shared memory. The
// configuration does not change during a run, so no class could run.
void check_shared_memory(const mystuff_t* mystuff, const kernel_entry& kernel, uint32_t k_deltas_bytes) {
  const uint32_t need = k_deltas_bytes + GS_BLOCK_SHARED_EXTRA;
  if (mystuff->verbosity >= 3) std::printf("shared_mem_required = %d bytes\n", static_cast<int>(need));
  // A kernel the device cannot load fails at its launch; that error says more.
  dev_func_attributes attributes{};
  if (kernel.handle == nullptr || dev_func_get_attributes(&attributes, kernel.handle()) != DEV_SUCCESS)
    attributes.static_shared_bytes = 0;
  const int64_t block_limit = int64_t{mystuff->max_shared_memory_per_block} - int64_t(attributes.static_shared_bytes);
  if (static_cast<int>(need) <= mystuff->max_shared_memory && int64_t{k_deltas_bytes} <= block_limit) return;
  std::printf("ERROR: Not enough shared memory available!\n");
  std::printf("       Need %d bytes\n", static_cast<int>(need));
  std::printf("       You can lower GPUSieveProcessSize or increase GPUSievePrimes to lower\n");
  std::printf("       the amount of shared memory needed\n");
  std::exit(1);
}

}  // namespace

uint32_t gs_k_deltas_bytes(int32_t gpu_sieve_primes, uint32_t processing_size) {
  // Expected survivors in percent, falling as more primes sieve.
  uint32_t pct = 22;
  if (gpu_sieve_primes < 54)
    pct = 100;
  else if (gpu_sieve_primes < 310)
    pct = 50;
  else if (gpu_sieve_primes < 1846)
    pct = 38;
  else if (gpu_sieve_primes < 21814)
    pct = 30;
  else if (gpu_sieve_primes < 67894)
    pct = 24;
  return processing_size * pct * 4 / 100;
}

gs_pass gs_pass_shape(uint64_t k, uint64_t k_max, uint32_t sieve_size, uint32_t processing_size) {
  const uint64_t left = (k_max - k + NUM_CLASSES) / NUM_CLASSES;
  if (left >= sieve_size) return {sieve_size / processing_size, left};
  // left < sieve_size < 2^32 here.
  const uint32_t blocks = (static_cast<uint32_t>(left) - 1 + processing_size) / processing_size;
  return {blocks, uint64_t{blocks} * processing_size};
}

int run_class_gs(const kernel_entry& kernel, mystuff_t* mystuff, uint64_t k_min, uint64_t k_max) {
  prepare_gpu_sieve_exponent(mystuff);

  timestamp start;
  read_hires_clock(&start);

  const kernel_preinit pre = compute_preinit(mystuff->exponent, mystuff->bit_min);
  const int192 b = preinit_b192(pre.ln2b);
  const int bit_max64 = kernel_bit_max64(mystuff->bit_min);
  const uint32_t sieve_size = static_cast<uint32_t>(mystuff->gpu_sieve_size);
  const uint32_t processing_size = static_cast<uint32_t>(mystuff->gpu_sieve_processing_size);
  // Every pass moves on by a whole sieve, also after a short one.
  const uint64_t step = uint64_t{sieve_size} * NUM_CLASSES;

  dev_memset(mystuff->d_RES, 0, sizeof(uint32_t));

  uint64_t k = k_min;
  launch_gpu_calc_bit_to_clear(mystuff, k);

  const uint32_t shared_bytes = gs_k_deltas_bytes(mystuff->gpu_sieve_primes, processing_size);
  check_shared_memory(mystuff, kernel, shared_bytes);

  int32_t block_sum = 0;
  while (k <= k_max) {
    const gs_pass pass = gs_pass_shape(k, k_max, sieve_size, processing_size);
    launch_gpu_segment_sieve(mystuff, pass.sieve_bits);
    kernel.launch_gs(pass.blocks, shared_bytes, mystuff->exponent, k_to_int96(k), mystuff->d_bitarray, processing_size,
                     pre.shiftcount, b, mystuff->d_RES, bit_max64);
    dev_synchronize();
    block_sum += static_cast<int32_t>(pass.blocks);

    // Done when the next pass would start beyond k_max (k + step could wrap).
    if (k_max - k < step) break;
    k += step;
    launch_gpu_calc_bit_to_clear(mystuff, k);
  }

  dev_memcpy(mystuff->h_RES, mystuff->d_RES, RES_BYTES, DEV_MEMCPY_DEVICE_TO_HOST);

  mystuff->stats.grid_count = block_sum;
  const uint64_t ms = timer_elapsed_us(&start) / 1000;
  mystuff->stats.class_time = ms > 0 ? ms : 1;
  mystuff->stats.cpu_wait = -2.0f;  // marks a class run on the GPU sieve

  print_status_line(mystuff);

  const uint32_t count = mystuff->h_RES[0];
  print_class_factors(mystuff, count, kernel.word_bits);
  return static_cast<int>(count);
}

#define GS_CLASS_DRIVER(name, id)                                       \
  int name(mystuff_t* mystuff, uint64_t k_min, uint64_t k_max) {        \
    return run_class_gs(kernel_table_entry(id), mystuff, k_min, k_max); \
  }

GS_CLASS_DRIVER(run_class_75_gs, KERNEL_75BIT_MUL32_GS)
GS_CLASS_DRIVER(run_class_95_gs, KERNEL_95BIT_MUL32_GS)
GS_CLASS_DRIVER(run_class_barrett76_gs, KERNEL_BARRETT76_MUL32_GS)
GS_CLASS_DRIVER(run_class_barrett77_gs, KERNEL_BARRETT77_MUL32_GS)
GS_CLASS_DRIVER(run_class_barrett79_gs, KERNEL_BARRETT79_MUL32_GS)
GS_CLASS_DRIVER(run_class_barrett87_gs, KERNEL_BARRETT87_MUL32_GS)
GS_CLASS_DRIVER(run_class_barrett88_gs, KERNEL_BARRETT88_MUL32_GS)
GS_CLASS_DRIVER(run_class_barrett92_gs, KERNEL_BARRETT92_MUL32_GS)
