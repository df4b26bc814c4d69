// Each kernel covers a bit range; the Barrett kernels above 64 bits need a
// lower bound and the widest of them a one-bit stage. The preference orders
// put the fastest kernel that fits first.
#include "engine/kernel_choice.h"

#include "app/mystuff.h"
#include "engine/kernel_id.h"

namespace {

struct bit_limits {
  int bit_min_at_least;  // 0: any
  int bit_max_at_most;
  bool one_bit_stage;
};

// Indexed by the CPU-sieve id 1..9; a GPU-sieve id shares its twin's row.
constexpr bit_limits limits[10] = {
    {0, 0, false},    // KERNEL_UNKNOWN: never
    {0, 71, false},   // 71bit_mul24
    {0, 75, false},   // 75bit_mul32
    {0, 95, false},   // 95bit_mul32
    {64, 76, false},  // barrett76_mul32
    {64, 77, false},  // barrett77_mul32
    {64, 79, false},  // barrett79_mul32
    {65, 87, true},   // barrett87_mul32
    {65, 88, true},   // barrett88_mul32
    {65, 92, true},   // barrett92_mul32
};

// The CPU-sieve twin of a GPU-sieve id (10..17), or the id itself.
int cpu_sieve_twin(int kernel) {
  switch (kernel) {
    case KERNEL_75BIT_MUL32_GS: return KERNEL_75BIT_MUL32;
    case KERNEL_95BIT_MUL32_GS: return KERNEL_95BIT_MUL32;
    default: return kernel >= KERNEL_BARRETT76_MUL32_GS ? kernel - KERNEL_BARRETT76_MUL32_GS + KERNEL_BARRETT76_MUL32
                                                        : kernel;
  }
}

bool gpu_sieve_usable(const mystuff_t* mystuff) {
  return mystuff->gpu_sieving != 0 && mystuff->exponent >= mystuff->gpu_sieve_min_exp;
}

constexpr int gs_order_cc1[] = {
    KERNEL_BARRETT76_MUL32_GS, KERNEL_BARRETT77_MUL32_GS, KERNEL_BARRETT87_MUL32_GS, KERNEL_BARRETT88_MUL32_GS,
    KERNEL_BARRETT79_MUL32_GS, KERNEL_BARRETT92_MUL32_GS, KERNEL_75BIT_MUL32_GS,     KERNEL_95BIT_MUL32_GS};
constexpr int gs_order[] = {
    KERNEL_BARRETT76_MUL32_GS, KERNEL_BARRETT87_MUL32_GS, KERNEL_BARRETT88_MUL32_GS, KERNEL_BARRETT77_MUL32_GS,
    KERNEL_BARRETT79_MUL32_GS, KERNEL_BARRETT92_MUL32_GS, KERNEL_75BIT_MUL32_GS,     KERNEL_95BIT_MUL32_GS};
constexpr int cpu_order_cc1[] = {
    KERNEL_BARRETT76_MUL32, KERNEL_BARRETT77_MUL32, KERNEL_71BIT_MUL24, KERNEL_BARRETT87_MUL32, KERNEL_BARRETT88_MUL32,
    KERNEL_BARRETT79_MUL32, KERNEL_BARRETT92_MUL32, KERNEL_75BIT_MUL32, KERNEL_95BIT_MUL32};
constexpr int cpu_order[] = {KERNEL_BARRETT76_MUL32, KERNEL_BARRETT87_MUL32, KERNEL_BARRETT88_MUL32,
                             KERNEL_BARRETT77_MUL32, KERNEL_BARRETT79_MUL32, KERNEL_BARRETT92_MUL32,
                             KERNEL_75BIT_MUL32,     KERNEL_95BIT_MUL32};

template <int N>
int first_possible(const int (&order)[N], const mystuff_t* mystuff) {
  for (int kernel : order) {
    if (kernel_possible(kernel, mystuff)) return kernel;
  }
  return KERNEL_UNKNOWN;
}

}  // namespace

int kernel_possible(int kernel, const mystuff_t* mystuff) {
  if (kernel <= KERNEL_UNKNOWN || kernel > KERNEL_BARRETT92_MUL32_GS) return 0;
  if (kernel >= KERNEL_75BIT_MUL32_GS && !gpu_sieve_usable(mystuff)) return 0;
  const bit_limits& row = limits[cpu_sieve_twin(kernel)];
  const bool fits = mystuff->bit_min >= row.bit_min_at_least && mystuff->bit_max_stage <= row.bit_max_at_most &&
                    (!row.one_bit_stage || mystuff->bit_max_stage - mystuff->bit_min == 1);
  return fits ? 1 : 0;
}

int automatic_kernel(const mystuff_t* mystuff) {
  const bool cc1 = mystuff->compute_capability_major == 1;
  if (gpu_sieve_usable(mystuff)) {
    const int kernel = cc1 ? first_possible(gs_order_cc1, mystuff) : first_possible(gs_order, mystuff);
    if (kernel != KERNEL_UNKNOWN) return kernel;
  }
  return cc1 ? first_possible(cpu_order_cc1, mystuff) : first_possible(cpu_order, mystuff);
}
