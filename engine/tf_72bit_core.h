// Per-candidate arithmetic of the 71-bit kernel on 24-bit words: 2^exp mod q
// for q = 2*k*exp + 1 below 2^72, by left-to-right powering from the preinit
// b (int144). The powering runs modulo Q = q * 2^z in (2^72, 2^73) with a lazy
// Barrett step on 24-bit words (quotient window S = 72, a whole number of
// words; residue kept below 3Q, no correction per step, the exponent bit
// folded into the squaring); the candidate's reciprocal floor(2^150/Q) is a
// long division by float digits (reciprocal150). The phased verdict tests
// q | r - 1 (Wagstaff: r + 1) without bringing r back to q; finish does that
// for the one-call form.
#pragma once

#include <cstdint>

#include "device/kernel.h"
#include "engine/int_types.h"
#include "engine/tf_arith.h"
#include "engine/tf_arith24.h"
#include "engine/tf_kernel_config.h"
#include "engine/tf_lane_shift.h"
#include "engine/tf_residue_test.h"

static_assert(TF_MUL24_71_TOP_BIT == 73, "the 71-bit step's window (S = 72) and mu (2^150 / Q) assume Q < 2^73");

// Barrett step with S = 72: for Q in (2^72, 2^73), mu = floor(2^150/Q) and
// x < 18 Q^2 (x = 2^bit * r^2 with r < 3Q), returns r' = x - qh*Q with
// 0 <= r' < 3Q.
//
// Bound: with X = floor(x/2^72), X*mu >= X*2^150/Q - X, and the truncated
// high product (mul72_high78) loses less than 1.047 more, so
//   qh > x/Q - 2^72/Q - x/2^150 - 1.047,
// and r' < Q * (2^72/Q + x/2^150 + 1.047). Writing Q = u * 2^72 (1 < u < 2):
// 2^72/Q + x/2^150 < 1/u + 18 u^2/64, at most 0.5 + 1.125 at u = 2, so
// r' < 2.672 Q < 3Q. qh never exceeds x/Q, so r' >= 0; r' < 2^75, which the
// mod-2^80 subtraction holds exactly.
VK_HOST_DEVICE int72 mul24_rem(x_parts x, int72 Q, int72 mu) {
  return sub_mul72_low80(x, mul72_high78(x.window, mu), Q);
}

// q = 2*k*exp + 1 on 24-bit words (q < 2^72); 32x32-bit products, doubled.
VK_HOST_DEVICE int72 candidate_q72(int72 k, uint32_t exp) {
  const uint64_t c0 = 2 * mw_mul_wide(k.limb0, exp) + 1;
  const uint64_t c1 = 2 * mw_mul_wide(k.limb1, exp) + (c0 >> 24);
  const uint32_t c2 = 2 * (k.limb2 * exp) + mw_word(c1 >> 24);
  return int72{word24(c0), word24(c1), c2 & MASK24};
}

struct tf_71_test {
  using k_type = int72;
  using b_type = int144;
  using words = int72;  // q and residues

  // What the powering needs of one candidate.
  struct modulus {
    int72 q;
    int72 Q, mu;  // 24-bit words, top words 25 and 30 bits; mu = floor(2^150/Q)
    uint32_t z;   // Q = q * 2^z
  };

  static VK_HOST_DEVICE modulus setup(uint32_t exp, int72 k, int bit_max64) {
    (void)bit_max64;
    modulus m;
    m.q = candidate_q72(k, exp);
    const int96 q32 = int72_to_words(m.q);
    m.z = TF_MUL24_71_TOP_BIT - bit_length96(q32);
    m.Q = words_to_int72(lane_shl96(q32, m.z));
    m.mu = reciprocal150(m.Q);
    return m;
  }

  // b mod Q, below 3Q (b < 2^144 < 18 Q^2).
  static VK_HOST_DEVICE int72 start(modulus m, int144 b) { return mul24_rem(parts_of(b), m.Q, m.mu); }

  // r^2 * 2^bit mod Q, below 3Q, for r < 3Q and bit 0 or 1.
  static VK_HOST_DEVICE int72 step(modulus m, int72 r, uint32_t bit) {
    return mul24_rem(sqr72_shifted(r, bit), m.Q, m.mu);
  }

  // r mod q from r = 2^exp mod Q (r < 3Q): (r * 2^z mod Q) / 2^z, with r
  // first brought below Q, so that r * 2^z < Q * 2^z < 2^144.
  static VK_HOST_DEVICE int72 finish(modulus m, int72 r) {
    r = csub72(csub72(r, m.Q), m.Q);
    const int144 x = words_to_int144(lane_shl96_to192(int72_to_words(r), m.z));
    const int72 R = csub72(csub72(mul24_rem(parts_of(x), m.Q, m.mu), m.Q), m.Q);
    const int96 R32 = int72_to_words(R);
    debug_check_below(R32, int72_to_words(m.Q));
    return words_to_int72(lane_shr96(R32, m.z));
  }

  // 1 when q passes the residue test, from r = 2^exp mod Q without bringing
  // r back to q: r < 3Q < 2^(z+2) * q < 2^75.
  static VK_HOST_DEVICE uint32_t verdict(modulus m, int72 r) {
    return unreduced_residue_is_factor(int72_to_words(r), int72_to_words(m.q), m.z + 2);
  }

  // 2^exp mod q in one call, with q = 2*k*exp + 1 returned in q (24-bit words).
  static VK_HOST_DEVICE int72 residue(uint32_t exp, int72 k, int shiftcount, int144 b, int72& q) {
    return power_from_preinit<tf_71_test>(exp, k, shiftcount, b, 0, q);
  }

  static VK_HOST_DEVICE uint32_t is_factor(int72 r, int72 q) {
    return residue_is_factor(int72_to_words(r), int72_to_words(q));
  }

  // 1 when q passes the residue test.
  static VK_HOST_DEVICE uint32_t test(uint32_t exp, int72 k, int shiftcount, int144 b, int72& q) {
    return is_factor(residue(exp, k, shiftcount, b, q), q);
  }
};
