// The values every class driver computes once per call from the exponent and
// bit_min: shiftcount (the exponent bits left for the kernel), b = 2^ln2b
// (the power of two the kernel's powering starts from, ln2b = exp >> shiftcount
// at least 20 and at least bit_min) and bit_max64 of the one-bit kernels.
#pragma once

#include <cstdint>

#include "engine/int_types.h"

struct kernel_preinit {
  int shiftcount;
  uint32_t ln2b;
};

kernel_preinit compute_preinit(uint32_t exp, int bit_min);

// b = 2^ln2b, ln2b < 192 (int192) or < 144 (int144, 24-bit words).
int192 preinit_b192(uint32_t ln2b);
int144 preinit_b144(uint32_t ln2b);

// bit_min - 63: the argument of the one-bit-stage Barrett kernels.
inline int kernel_bit_max64(int bit_min) { return bit_min - 63; }
