// Per-candidate arithmetic of the six Barrett kernels: 2^exp mod q for
// q = 2*k*exp + 1 (q above 2^63) by left-to-right powering from the preinit b,
// each squaring reduced by one Barrett step with the candidate's mu. The 76-,
// 77- and 79-bit kernels use the quotient window S = 63; the one-bit-stage
// kernels (87, 88, 92 bits) take S = bit_min - 1 from bit_max64. How lazily
// each keeps the residue, and so its exact range: tf_kernel_config.h.
// Each test has the one-call form (residue, test) and the phased form
// (setup, start, step, finish, verdict) that tf_phases.h runs; the phased
// verdict tests the residue within its level's bound without reducing it.
#pragma once

#include <cstdint>

#include "device/kernel.h"
#include "engine/int_types.h"
#include "engine/tf_arith.h"
#include "engine/tf_barrett.h"
#include "engine/tf_kernel_config.h"
#include "engine/tf_residue_test.h"

template <int LEVEL, bool ONE_BIT_STAGE>
struct tf_barrett_test {
  static_assert(LEVEL >= TF_LAZY_3Q && LEVEL <= TF_FULL_SEPARATE_DOUBLING, "reduction level");

  // Corrections after a remainder step (below 3q) that keep the level's bound.
  static VK_HOST_DEVICE int96 settle(int96 r, int96 q) {
    if constexpr (LEVEL >= TF_LAZY_2Q) r = step_csub96(r, q);
    if constexpr (LEVEL >= TF_FULL) r = step_csub96(r, q);
    return r;
  }

  static constexpr int W = ONE_BIT_STAGE ? 2 : 1;
  using k_type = int96;
  using b_type = int192;
  using words = int96;  // q and residues

  static VK_HOST_DEVICE uint32_t is_factor(int96 r, int96 q) { return residue_is_factor(r, q); }

  // What the powering needs of one candidate.
  struct modulus {
    int96 q, mu;
  };

  // The quotient window S = 32*W + window(bit_max64): S = 63, or for the
  // one-bit stage S = bit_min - 1 = bit_max64 + 62. The same for every thread
  // of a launch, and passed as such (not kept per candidate), so that the
  // host's vectoriser sees the window's shifts as uniform.
  static constexpr bool steps_take_bit_max64 = true;
  static VK_HOST_DEVICE uint32_t window(int bit_max64) {
    if constexpr (ONE_BIT_STAGE) {
      const int shift = bit_max64 - 2;
      return static_cast<uint32_t>(shift < 0 ? 0 : (shift > 31 ? 31 : shift));
    } else {
      (void)bit_max64;
      return 31;
    }
  }

  static VK_HOST_DEVICE modulus setup(uint32_t exp, int96 k, int bit_max64) {
    modulus m;
    m.q = candidate_q(k, exp);
    m.mu = barrett_mu(m.q, 32 * W + window(bit_max64) + 96);
    return m;
  }

  // b mod q (within the level's bound) for the preinit b = 2^ln2b, which
  // lies below 2^(S+96): below 2q by a shift of mu.
  static VK_HOST_DEVICE int96 start(modulus m, int192 b, int bit_max64) {
    return settle(barrett_rem_pow2<W>(b, m.q, m.mu, window(bit_max64)), m.q);
  }

  // r^2 * 2^bit mod q (within the level's bound), bit 0 or 1.
  static VK_HOST_DEVICE int96 step(modulus m, int96 r, uint32_t bit, int bit_max64) {
    const uint32_t t = window(bit_max64);
    if constexpr (LEVEL == TF_FULL_SEPARATE_DOUBLING) {
      r = settle(barrett_rem<W>(sqr96_below94(r), m.q, m.mu, t), m.q);
      return step_csub96(shl96_by_bit(r, bit), m.q);
    } else if constexpr (W == 1) {
      return settle(barrett63_square_step(r, bit, m.q, m.mu), m.q);
    } else {
      return settle(barrett_rem<W>(shl192_by_bit(sqr96_below94(r), bit), m.q, m.mu, t), m.q);
    }
  }

  // The fully reduced residue.
  static VK_HOST_DEVICE int96 finish(modulus m, int96 r) {
    if constexpr (LEVEL == TF_LAZY_3Q) r = csub96(r, m.q);
    if constexpr (LEVEL <= TF_LAZY_2Q) r = csub96(r, m.q);
    debug_check_below(r, m.q);
    return r;
  }

  // 1 when q passes the residue test, from r within the level's bound
  // (compared with the multiples of q it may exceed 1 by, not reduced).
  static VK_HOST_DEVICE uint32_t verdict(modulus m, int96 r) {
    constexpr int bound = LEVEL == TF_LAZY_3Q ? 3 : (LEVEL == TF_LAZY_2Q ? 2 : 1);
    return lazy_residue_is_factor<bound>(r, m.q);
  }

  // 2^exp mod q in one call, with q = 2*k*exp + 1 returned in q.
  static VK_HOST_DEVICE int96 residue(uint32_t exp, int96 k, int shiftcount, int192 b, int bit_max64,
                                      int96& q) {
    return power_from_preinit<tf_barrett_test>(exp, k, shiftcount, b, bit_max64, q);
  }

  // 1 when q = 2*k*exp + 1 passes the residue test.
  static VK_HOST_DEVICE uint32_t test(uint32_t exp, int96 k, int shiftcount, int192 b, int bit_max64,
                                      int96& q) {
    const int96 r = residue(exp, k, shiftcount, b, bit_max64, q);
    return residue_is_factor(r, q);
  }
};

struct tf_barrett76_test : tf_barrett_test<TF_BARRETT76_LEVEL, false> {};
struct tf_barrett77_test : tf_barrett_test<TF_BARRETT77_LEVEL, false> {};
struct tf_barrett79_test : tf_barrett_test<TF_BARRETT79_LEVEL, false> {};
struct tf_barrett87_test : tf_barrett_test<TF_BARRETT87_LEVEL, true> {};
struct tf_barrett88_test : tf_barrett_test<TF_BARRETT88_LEVEL, true> {};
struct tf_barrett92_test : tf_barrett_test<TF_BARRETT92_LEVEL, true> {};
