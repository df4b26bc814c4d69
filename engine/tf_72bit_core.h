// Per-candidate arithmetic of the 71-bit kernel on 24-bit words: 2^exp mod q
// for q = 2*k*exp + 1 below 2^72, by left-to-right powering from the preinit
// b (int144). The powering runs modulo Q = q * 2^z in [2^71, 2^72) with a
// Barrett step on 24-bit words (quotient window S = 71, remainder below 4Q,
// fully reduced); the candidate's reciprocal and the final return from Q to q
// use the 32-bit-word helpers; the phased verdict tests q | r - 1 (Wagstaff:
// r + 1) without that return. One-call and phased forms as in tf_96bit_core.h.
#pragma once

#include <cstdint>

#include "device/kernel.h"
#include "engine/int_types.h"
#include "engine/tf_arith.h"
#include "engine/tf_arith24.h"
#include "engine/tf_barrett.h"
#include "engine/tf_residue_test.h"

// x < 2^144 (24-bit words), mu = floor(2^143/Q), Q in (2^71, 2^72), Q2 = 2Q.
// The quotient estimate falls short by at most 3 (x may reach 2 * 2^143), so
// the remainder is below 4Q; two corrections leave it below Q.
VK_HOST_DEVICE int72 mul24_rem(int144 x, int72 Q, int72 Q2, int72 mu) {
  const int72 q1{((x.limb3 << 1) | (x.limb2 >> 23)) & MASK24, ((x.limb4 << 1) | (x.limb3 >> 23)) & MASK24,
                 (x.limb5 << 1) | (x.limb4 >> 23)};  // x >> 71, top word 25 bits
  const int144 p = mul72(q1, mu);
  const int72 qh{p.limb3, p.limb4, p.limb5};
  const int72 x_low80{x.limb0, x.limb1, x.limb2 + (x.limb3 << 24)};
  uint32_t negative;
  int72 r = sub72(x_low80, mul72_low80(qh, Q), negative);  // exact: 0 <= r < 4Q < 2^74
  r = csub72(r, Q2);
  return csub72(r, Q);
}

// q = 2*k*exp + 1 on 24-bit words (q < 2^72).
VK_HOST_DEVICE int72 candidate_q72(int72 k, uint32_t exp) {
  const uint64_t e2 = 2 * static_cast<uint64_t>(exp);
  const uint64_t c0 = k.limb0 * e2 + 1;
  const uint64_t c1 = k.limb1 * e2 + (c0 >> 24);
  const uint64_t c2 = k.limb2 * e2 + (c1 >> 24);
  return int72{static_cast<uint32_t>(c0) & MASK24, static_cast<uint32_t>(c1) & MASK24,
               static_cast<uint32_t>(c2) & MASK24};
}

struct tf_71_test {
  using k_type = int72;
  using b_type = int144;
  using words = int72;  // q and residues

  // What the powering needs of one candidate.
  struct modulus {
    int72 q;
    int72 Q, Q2, mu;  // 24-bit words; mu = floor(2^143/Q)
    uint32_t z;       // Q = q * 2^z
  };

  // Q on 32-bit words and v = floor(2^167/Q), from which mu is cut.
  static VK_HOST_DEVICE int96 shifted_q32(int72 q, uint32_t z) { return shl96(int72_to_words(q), z); }
  static VK_HOST_DEVICE int96 reciprocal167(int96 Q32) { return reciprocal191(shl96(Q32, 24)); }

  static VK_HOST_DEVICE modulus setup(uint32_t exp, int72 k, int bit_max64) {
    (void)bit_max64;
    modulus m;
    m.q = candidate_q72(k, exp);
    m.z = 72 - bit_length96(int72_to_words(m.q));
    const int96 Q32 = shifted_q32(m.q, m.z);
    m.mu = words_to_int72(shr96(reciprocal167(Q32), 24));
    m.Q = words_to_int72(Q32);
    m.Q2 = double72(m.Q);
    return m;
  }

  static VK_HOST_DEVICE int72 start(modulus m, int144 b) { return mul24_rem(b, m.Q, m.Q2, m.mu); }

  // r^2 * 2^bit mod Q, bit 0 or 1.
  static VK_HOST_DEVICE int72 step(modulus m, int72 r, uint32_t bit) {
    r = mul24_rem(sqr72(r), m.Q, m.Q2, m.mu);
    const int72 d = csub72(double72(r), m.Q);
    return int72{select32(bit, d.limb0, r.limb0), select32(bit, d.limb1, r.limb1), select32(bit, d.limb2, r.limb2)};
  }

  // r mod q from r = 2^exp mod Q, with the 32-bit step (S = 71 = 64 + 7, mu = v).
  static VK_HOST_DEVICE int72 finish(modulus m, int72 r) {
    const int96 Q32 = shifted_q32(m.q, m.z);
    int96 r32 = barrett_rem<2>(shl96_to192(int72_to_words(r), m.z), Q32, reciprocal167(Q32), 7);
    r32 = csub96(csub96(r32, Q32), Q32);
    debug_check_below(r32, Q32);
    return words_to_int72(shr96(r32, m.z));
  }

  // 1 when q passes the residue test, from r = 2^exp mod Q without bringing
  // r back to q: r < Q = q * 2^z < 2^72.
  static VK_HOST_DEVICE uint32_t verdict(modulus m, int72 r) {
    return unreduced_residue_is_factor(int72_to_words(r), int72_to_words(m.q), m.z);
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
