// Per-candidate arithmetic of the mul32 kernels (75 and 95 bits): 2^exp mod q
// for q = 2*k*exp + 1 by left-to-right powering from the preinit b, in 32-bit
// words. q may have any size below the kernel's limit, so the powering runs
// modulo Q = q * 2^z (q shifted up to a fixed top bit, which fixes the shifts
// of the Barrett step at compile time) and the result is brought back to q at
// the end. The 75-bit step is the Barrett step of the 76-bit kernel with a
// coarser quotient, run on Q. Ranges and reduction levels:
// tf_kernel_config.h. Each test has the one-call form (residue, test) and the
// phased form (setup, start, step, finish, is_factor) that tf_phases.h runs.
#pragma once

#include <cstdint>
#include <type_traits>

#include "device/kernel.h"
#include "engine/int_types.h"
#include "engine/tf_arith.h"
#include "engine/tf_barrett.h"
#include "engine/tf_kernel_config.h"
#include "engine/tf_lane_shift.h"
#include "engine/tf_residue_test.h"
#include "engine/tf_step_chains.h"

// 95-bit step: Q in (2^95, 2^96), mu = floor(2^191/Q), x < 2^192 and
// floor(x/Q) < 2^96. The quotient window x >> 95 has 97 bits (its top bit
// adds mu); the quotient estimate falls short by less than
// 2^95/Q + x/2^191 + 1 + 2^-30 (the first two terms never sum to more than
// 2.5), so the remainder is below 4Q, and it is fully reduced, in the steps'
// carry-chain leaves (tf_step_chains.h).
VK_HOST_DEVICE int96 mul32_95_rem(int192 x, int96 Q, int96 Q2, int96 mu) {
  const int96 q1{funnel_right(x.limb3, x.limb2, 31), funnel_right(x.limb4, x.limb3, 31),
                 funnel_right(x.limb5, x.limb4, 31)};
  const int96 qh = step_mul97_high_approx(q1, x.limb5 >> 31, mu);
  const int128w r4 = step_sub_mul96_low128(int128w{x.limb0, x.limb1, x.limb2, x.limb3}, qh, Q);
  // r4 < 4Q: less 2Q (Q2 holds 2Q mod 2^96, its bit 96 is always 1), then
  // Q, where they fit.
  const int128w below2 = step_csub128(r4, int128w{Q2.limb0, Q2.limb1, Q2.limb2, 1});
  const int128w below1 = step_csub128(below2, int128w{Q.limb0, Q.limb1, Q.limb2, 0});
  return int96{below1.limb0, below1.limb1, below1.limb2};
}

// 2r mod Q for r < Q < 2^96.
VK_HOST_DEVICE int96 mul32_95_double(int96 r, int96 Q) {
  const uint32_t carry = r.limb2 >> 31;
  const int96 r2 = shl96(r, 1);
  uint32_t borrow;
  const int96 d = sub96(r2, Q, borrow);
  return select96(carry | (borrow ^ 1u), d, r2);
}

// 2^bit * r mod Q for r < Q, bit 0 or 1. On the GPU r << bit as 97 bits
// (funnel shifts) and one conditional subtraction of Q.
VK_HOST_DEVICE int96 mul32_95_double_by_bit(int96 r, uint32_t bit, int96 Q) {
#if defined(__CUDA_ARCH__)
  const int128w t{r.limb0 << bit, __funnelshift_l(r.limb0, r.limb1, bit), __funnelshift_l(r.limb1, r.limb2, bit),
                  __funnelshift_l(r.limb2, 0, bit)};
  const int128w d = step_csub128(t, int128w{Q.limb0, Q.limb1, Q.limb2, 0});
  return int96{d.limb0, d.limb1, d.limb2};
#else
  const int96 d = mul32_95_double(r, Q);
  return select96(bit, d, r);
#endif
}

// One 95-bit step: r^2 * 2^bit mod Q for r < Q.
VK_HOST_DEVICE int96 mul32_95_square_step(int96 r, uint32_t bit, int96 Q, int96 Q2, int96 mu) {
  return mul32_95_double_by_bit(mul32_95_rem(sqr96(r), Q, Q2, mu), bit, Q);
}

template <int BITS>
struct tf_mul32_test {
  static_assert(BITS == 75 || BITS == 95, "mul32 kernels exist for 75 and 95 bits");
  static constexpr bool wide = BITS == 95;
  using k_type = int96;
  using b_type = int192;
  using words = int96;  // q and residues

  static VK_HOST_DEVICE uint32_t is_factor(int96 r, int96 q) { return residue_is_factor(r, q); }
  // Q in [2^(T-1), 2^T); for 75 bits the window S = 63 and r < 4Q between
  // steps, for 95 bits S = 95 and r < Q.
  static constexpr uint32_t T = wide ? TF_MUL32_95_TOP_BIT : TF_MUL32_75_TOP_BIT;
  static_assert(wide || T == 76, "the 75-bit step (S = 63, coarse quotient, r < 4Q) assumes Q in [2^75, 2^76)");

  // What the powering needs of one candidate (kept per thread between the
  // steps, so 2Q only where the 95-bit step uses it).
  struct modulus75 {
    int96 q, Q, mu;  // mu = floor(2^159 / Q)
    uint32_t z;      // Q = q * 2^z
  };
  struct modulus95 {
    int96 q, Q, Q2, mu;  // Q2 = 2Q mod 2^96, mu = floor(2^191 / Q)
    uint32_t z;
  };
  using modulus = std::conditional_t<wide, modulus95, modulus75>;

  static VK_HOST_DEVICE modulus setup(uint32_t exp, int96 k, int bit_max64) {
    (void)bit_max64;
    modulus m;
    m.q = candidate_q(k, exp);
    const int96 q = m.q;
    m.z = T - bit_length96(q);
    m.Q = lane_shl96(q, m.z);
    if constexpr (wide) {
      m.Q2 = shl96(m.Q, 1);
      m.mu = reciprocal191(m.Q);
    } else {
      // floor(2^159 / Q) = floor(2^191 / (Q * 2^20)) / 2^12: Q's top bit is
      // fixed, so both shifts are constants.
      m.mu = shr96(reciprocal191(shl96(m.Q, 96 - T)), T - 64);
    }
    return m;
  }

  // b mod Q (within the level's bound); for 75 bits b = 2^ln2b below 2^148
  // (the preinit keeps ln2b below max(2 * bit_min, 40), and bit_min < 75),
  // within the window's 2^159, and the remainder below 2Q.
  static VK_HOST_DEVICE int96 start(modulus m, int192 b) {
    if constexpr (wide) return mul32_95_rem(b, m.Q, m.Q2, m.mu);
    else return barrett63_rem_pow2(b, m.Q, m.mu);
  }

  // r^2 * 2^bit mod Q, bit 0 or 1.
  static VK_HOST_DEVICE int96 step(modulus m, int96 r, uint32_t bit) {
    if constexpr (wide) {
      return mul32_95_square_step(r, bit, m.Q, m.Q2, m.mu);
    } else {
      return barrett63_square_step<BARRETT_QUOTIENT_COARSE>(r, bit, m.Q, m.mu);
    }
  }

  // r mod q, from r = 2^exp mod Q (up to the level's bound).
  static VK_HOST_DEVICE int96 finish(modulus m, int96 r) {
    if constexpr (wide) {
      // (r * 2^z mod Q) / 2^z
      r = mul32_95_rem(lane_shl96_to192(r, m.z), m.Q, m.Q2, m.mu);
      debug_check_below(r, m.Q);
      return lane_shr96(r, m.z);
    } else {
      // Barrett's quotient for x = r * 2^z by Q is floor(x/Q) = floor(r/q) or
      // one less (x < 4Q * 2^z < 2^(78+z) <= 2^153: short by less than 1.02),
      // and x - qh*Q = 2^z * (r - qh*q), so r - qh*q < 2q. The window x >> 63
      // is r shifted up by 18 (r < 4Q < 2^78 leaves room) and down by 81 - z,
      // which leaves x itself unformed.
      const int96 window = lane_shr96(shl96(r, 18), 81 - m.z);
      uint32_t borrow;
      r = csub96(sub96(r, mul96_low(mul96_high_approx(window, m.mu), m.q), borrow), m.q);
      debug_check_below(r, m.q);
      return r;
    }
  }

  // 1 when q passes the residue test, from r = 2^exp mod Q (up to the
  // level's bound). 95 bits: without bringing r back to q (r < Q = q * 2^z <
  // 2^96). 75 bits: on the finished residue (its one csub and compare cost
  // no more than the divisibility test through q's inverse, as measured).
  static VK_HOST_DEVICE uint32_t verdict(modulus m, int96 r) {
    if constexpr (wide) return unreduced_residue_is_factor(r, m.q, m.z);
    else return residue_is_factor(finish(m, r), m.q);
  }

  // 2^exp mod q in one call, with q = 2*k*exp + 1 returned in q.
  static VK_HOST_DEVICE int96 residue(uint32_t exp, int96 k, int shiftcount, int192 b, int96& q) {
    return power_from_preinit<tf_mul32_test>(exp, k, shiftcount, b, 0, q);
  }

  // 1 when q = 2*k*exp + 1 passes the residue test; bit_max64 is not used.
  static VK_HOST_DEVICE uint32_t test(uint32_t exp, int96 k, int shiftcount, int192 b, int bit_max64,
                                      int96& q) {
    (void)bit_max64;
    const int96 r = residue(exp, k, shiftcount, b, q);
    return residue_is_factor(r, q);
  }
};

using tf_75_test = tf_mul32_test<75>;
using tf_95_test = tf_mul32_test<95>;
