// The final test of a trial-factoring kernel on r = 2^exp mod q: Mersenne
// builds look for r = 1, Wagstaff builds (WAGSTAFF) for r = q - 1. The
// unreduced form takes any r = 2^exp (mod q) below 2^s * q and tests
// q | r - 1 (Wagstaff: q | r + 1) instead.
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

// r = 2^exp (mod q), r < 2^s * q < 2^96, s < 96, q odd and > 1. Mersenne:
// x = r - 1 is below 2^s * q (or 2^96 - 1 for r = 0, above every multiple
// j*q with j < 2^s). Wagstaff: x = r + 1 may also be 2^s * q itself.
VK_HOST_DEVICE uint32_t unreduced_residue_is_factor(int96 r, int96 q, uint32_t s) {
#ifdef WAGSTAFF
  const int96 x = add96(r, int96{1, 0, 0});
  return divides_below(x, q, s) | equal96(x, shl96(q, s));
#else
  uint32_t borrow;
  return divides_below(sub96(r, int96{1, 0, 0}, borrow), q, s);
#endif
}

// 2^exp mod q in one call by a kernel's own powering: its set-up (q and its
// reciprocal), its start from b, one step per exponent bit below shiftcount,
// its finish. The kernels run the same parts as phases (tf_phases.h).
template <class Core, class K, class B, class W>
VK_HOST_DEVICE W power_from_preinit(uint32_t exp, K k, int shiftcount, B b, int bit_max64, W& q) {
  const typename Core::modulus m = Core::setup(exp, k, bit_max64);
  q = m.q;
  W r = Core::start(m, b);
  for (int j = shiftcount - 1; j >= 0; --j) r = Core::step(m, r, (exp >> j) & 1u);
  return Core::finish(m, r);
}
