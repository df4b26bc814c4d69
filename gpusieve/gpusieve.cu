// Launches of the GPU sieve's three kernels, each on the default stream and
// followed by a wait; launch and wait results are left to the caller's
// last-error check after the class.
#include "device/launch.h"
#include "device/runtime.h"
#include "engine/int_types.h"
#include "gpusieve/calc_kernels.h"
#include "gpusieve/gpusieve.h"
#include "gpusieve/layout.h"
#include "gpusieve/segsieve.h"

namespace {

// One block for the small primes plus one per row.
unsigned table_grid() { return static_cast<unsigned>(gpu_sieve_row_count) + 1; }

}  // namespace

void prepare_gpu_sieve_exponent(mystuff_t* mystuff) {
  if (mystuff->exponent == inverses_exponent) return;
  // Set first: a failed launch is not retried, the class's error check ends it.
  inverses_exponent = mystuff->exponent;
  dev_launch(CalcModularInverses, table_grid(), THREADS_PER_BLOCK, 0, nullptr, mystuff->exponent,
             reinterpret_cast<int*>(mystuff->d_calc_info));
  dev_synchronize();
}

void launch_gpu_calc_bit_to_clear(mystuff_t* mystuff, uint64_t k_base) {
  const int96 k{static_cast<uint32_t>(k_base), static_cast<uint32_t>(k_base >> 32), 0};
  dev_launch(CalcBitToClear, table_grid(), THREADS_PER_BLOCK, 0, nullptr, mystuff->exponent, k,
             reinterpret_cast<int*>(mystuff->d_calc_info), reinterpret_cast<unsigned char*>(mystuff->d_pinfo));
  dev_synchronize();
}

void launch_gpu_segment_sieve(mystuff_t* mystuff, uint64_t n) {
  const uint64_t size = static_cast<uint32_t>(mystuff->gpu_sieve_size);
  const uint32_t bits = static_cast<uint32_t>(n < size ? n : size);
  const unsigned blocks = (bits + (GS_SEGMENT_BITS - 1)) / GS_SEGMENT_BITS;
  dev_launch(SegSieve, blocks, THREADS_PER_BLOCK, 0, nullptr, mystuff->d_bitarray,
             reinterpret_cast<unsigned char*>(mystuff->d_pinfo), static_cast<unsigned>(gpu_sieve_row_count));
  dev_synchronize();
}
