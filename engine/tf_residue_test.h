// The final test of a trial-factoring kernel on r = 2^exp mod q: Mersenne
// builds look for r = 1, Wagstaff builds (WAGSTAFF) for r = q - 1. The
// unreduced form takes any r = 2^exp (mod q) below 2^s * q and tests
// q | r - 1 (Wagstaff: q | r + 1) instead. Also how a kernel's powering calls
// a test's parts: in one call (power_from_preinit), or as the phases of
// tf_phases.h, both through tf_start and tf_step.
#pragma once

#include <cstdint>
#include <type_traits>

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

// The same test on r = 2^exp (mod q) below LAZY * q (LAZY 1 to 3, LAZY * q
// below 2^96), without reducing r: r - 1 (Wagstaff: r + 1) must be one of the
// multiples j*q it can reach, j = 0 .. LAZY-1 (Wagstaff: 1 .. LAZY), which
// takes compares in place of the subtractions that would reduce r.
template <int LAZY>
VK_HOST_DEVICE uint32_t lazy_residue_is_factor(int96 r, int96 q) {
  static_assert(LAZY >= 1 && LAZY <= 3, "residues below q, 2q or 3q");
  if constexpr (LAZY == 1) {
    return residue_is_factor(r, q);
  } else {
#ifdef WAGSTAFF
    const int96 x = add96(r, int96{1, 0, 0});
    const int96 q2 = shl96_by_bit(q, 1);
    uint32_t hit = equal96(x, q) | equal96(x, q2);
    if constexpr (LAZY == 3) hit |= equal96(x, add96(q2, q));
#else
    uint32_t borrow;
    const int96 x = sub96(r, int96{1, 0, 0}, borrow);  // r = 0 gives 2^96 - 1, no such multiple
    (void)borrow;
    uint32_t hit = equal96(x, int96{0, 0, 0}) | equal96(x, q);
    if constexpr (LAZY == 3) hit |= equal96(x, shl96_by_bit(q, 1));
#endif
    return hit;
  }
}

// r = 2^exp (mod q), r < 2^s * q < 2^96, s < 96, q odd and > 1. Mersenne:
// x = r - 1 is below 2^s * q (or 2^96 - 1 for r = 0, above every multiple
// j*q with j < 2^s). Wagstaff: x = r + 1 may also be 2^s * q itself.
VK_HOST_DEVICE uint32_t unreduced_residue_is_factor(int96 r, int96 q, uint32_t s) {
#ifdef WAGSTAFF
  // x = r + 1 = j*q with 1 <= j <= 2^s, j = x * q^-1 mod 2^96 (as in
  // divides_below): j - 1 below 2^s. j = 0 is x = 0 mod 2^96, which
  // divides_below passes too (only r = 2^96 - 1, beyond the bound, gives it).
  const int96 j = mul96_low(add96(r, int96{1, 0, 0}), inverse96_odd(q));
  uint32_t j_is_0;
  const int96 j_less_1 = sub96(j, int96{1, 0, 0}, j_is_0);
  return (bit_length96(j_less_1) <= s) | j_is_0;
#else
  uint32_t borrow;
  return divides_below(sub96(r, int96{1, 0, 0}, borrow), q, s);
#endif
}

// A test whose start and step depend on the launch beyond the exponent bit
// (the one-bit-stage Barrett kernels: their quotient window comes from
// bit_max64) declares steps_take_bit_max64 and takes bit_max64 last; the
// kernels hand it the launch's value, the same in every thread, so that the
// host's vectoriser sees the shifts it sets as uniform (SSE2 has no per-lane
// shift). tf_start and tf_step call either form.
template <class Test, class = void>
struct tf_steps_take_bit_max64 : std::false_type {};
template <class Test>
struct tf_steps_take_bit_max64<Test, std::void_t<decltype(Test::steps_take_bit_max64)>> : std::true_type {};

template <class Test, class M, class B>
VK_HOST_DEVICE auto tf_start(const M& m, B b, int bit_max64) {
  if constexpr (tf_steps_take_bit_max64<Test>::value) {
    return Test::start(m, b, bit_max64);
  } else {
    (void)bit_max64;
    return Test::start(m, b);
  }
}

template <class Test, class M, class W>
VK_HOST_DEVICE W tf_step(const M& m, W r, uint32_t bit, int bit_max64) {
  if constexpr (tf_steps_take_bit_max64<Test>::value) {
    return Test::step(m, r, bit, bit_max64);
  } else {
    (void)bit_max64;
    return Test::step(m, r, bit);
  }
}

// 2^exp mod q in one call by a kernel's own powering: its set-up (q and its
// reciprocal), its start from b, one step per exponent bit below shiftcount,
// its finish. The kernels run the same parts as phases (tf_phases.h).
template <class Core, class K, class B, class W>
VK_HOST_DEVICE W power_from_preinit(uint32_t exp, K k, int shiftcount, B b, int bit_max64, W& q) {
  const typename Core::modulus m = Core::setup(exp, k, bit_max64);
  q = m.q;
  W r = tf_start<Core>(m, b, bit_max64);
  for (int j = shiftcount - 1; j >= 0; --j) r = tf_step<Core>(m, r, (exp >> j) & 1u, bit_max64);
  return Core::finish(m, r);
}
