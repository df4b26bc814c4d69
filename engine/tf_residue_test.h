// The final test of a trial-factoring kernel on r = 2^exp mod q: Mersenne
// builds look for r = 1, Wagstaff builds (WAGSTAFF) for r = q - 1.
#pragma once

#include <cstdint>

#include "device/kernel.h"
#include "engine/int_types.h"
#include "engine/tf_arith.h"

VK_HOST_DEVICE uint32_t residue_is_factor(int96 r, int96 q) {
#ifdef WAGSTAFF
  return equal96(add96(r, int96{1, 0, 0}), q);
#else
  (void)q;
  return equal96(r, int96{1, 0, 0});
#endif
}
