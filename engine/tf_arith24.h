// Thread-level multiword arithmetic on 24-bit words (held in 32-bit words, as
// int72/int144) for the 71-bit kernel: products by columns, subtraction with
// signed or biased borrows, the candidate's reciprocal by long division with
// float digits, conversions to and from 32-bit words. A top word may carry a
// few bits beyond 24 where noted. A 24x31-bit product is below 2^55, so whole
// products go into 64-bit column sums without the lo/hi split that 32-bit
// words need, and a column is cut into words only where a carry must move on.
#pragma once

#include <cstdint>

#include "device/kernel.h"
#include "engine/int_types.h"
#include "engine/tf_arith.h"

inline constexpr uint32_t MASK24 = 0xFFFFFFu;  // 2^24 - 1

// The low 24 bits of a column sum, cut as a 32-bit word (mw_word keeps it a
// 32-bit lane for the host's vectoriser).
VK_HOST_DEVICE uint32_t word24(uint64_t c) { return mw_word(c) & MASK24; }

// a below 2^80 (top word up to 32 bits) as 32-bit words.
VK_HOST_DEVICE int96 int72_to_words(int72 a) {
  return int96{a.limb0 | (a.limb1 << 24), (a.limb1 >> 8) | (a.limb2 << 16), a.limb2 >> 16};
}

// x < 2^80 as 24-bit words, the top word holding bits 48..79.
VK_HOST_DEVICE int72 words_to_int72(int96 x) {
  return int72{x.limb0 & MASK24, ((x.limb0 >> 24) | (x.limb1 << 8)) & MASK24, (x.limb1 >> 16) | (x.limb2 << 16)};
}

// x < 2^144 as 24-bit words.
VK_HOST_DEVICE int144 words_to_int144(int192 x) {
  return int144{x.limb0 & MASK24,
                ((x.limb0 >> 24) | (x.limb1 << 8)) & MASK24,
                ((x.limb1 >> 16) | (x.limb2 << 16)) & MASK24,
                x.limb2 >> 8,
                x.limb3 & MASK24,
                ((x.limb3 >> 24) | (x.limb4 << 8)) & MASK24};
}

// A dividend x < 2^152 as the Barrett step reads it: its two low words as
// column sums (low0 + low1 * 2^24 = x mod 2^48, each below 2^63), bits 48..79
// as one word, and floor(x / 2^72) as the quotient window (top word up to 32
// bits). Only the window enters products; the low part is subtracted from
// in 64 bits, so it is never cut into words.
struct x_parts {
  uint64_t low0, low1;
  uint32_t top;  // bits 48..79
  int72 window;  // floor(x / 2^72)
};

VK_HOST_DEVICE x_parts parts_of(int144 x) {
  return x_parts{x.limb0, x.limb1, x.limb2 + (x.limb3 << 24), int72{x.limb3, x.limb4, x.limb5}};
}

// 2^bit * a^2, bit 0 or 1, for 2^bit * a^2 < 2^152 (a's top word up to 27
// bits): on the host the doubling shifts the products (by the same count in
// every thread), so only a's own words enter the multiplies; on the GPU it
// shifts one word of each product (below 2^29 after the shift), one 32-bit
// shift in place of two for a 64-bit one. Column sums stay below 2^57.
VK_HOST_DEVICE x_parts sqr72_shifted(int72 a, uint32_t bit) {
  const uint32_t cross = bit + 1;  // the cross products count twice
#if defined(__CUDA_ARCH__)
  const uint32_t a0_cross = a.limb0 << cross, a1_cross = a.limb1 << cross;
  const uint64_t c0 = mw_mul_wide(a.limb0, a.limb0 << bit);
  const uint64_t c1 = mw_mul_wide(a0_cross, a.limb1) + (c0 >> 24);
  const uint64_t c2 = mw_mul_wide(a0_cross, a.limb2) + mw_mul_wide(a.limb1, a.limb1 << bit) + (c1 >> 24);
  const uint64_t c3 = mw_mul_wide(a1_cross, a.limb2) + (c2 >> 24);
  const uint64_t c4 = mw_mul_wide(a.limb2, a.limb2 << bit) + (c3 >> 24);
#else
  const uint64_t c0 = mw_mul_wide(a.limb0, a.limb0) << bit;
  const uint64_t c1 = (mw_mul_wide(a.limb0, a.limb1) << cross) + (c0 >> 24);
  const uint64_t c2 = (mw_mul_wide(a.limb0, a.limb2) << cross) + (mw_mul_wide(a.limb1, a.limb1) << bit) + (c1 >> 24);
  const uint64_t c3 = (mw_mul_wide(a.limb1, a.limb2) << cross) + (c2 >> 24);
  const uint64_t c4 = (mw_mul_wide(a.limb2, a.limb2) << bit) + (c3 >> 24);
#endif
  const uint32_t x3 = word24(c3);
  return x_parts{c0 & MASK24, c1 & MASK24, word24(c2) | (x3 << 24), int72{x3, word24(c4), mw_word(c4 >> 24)}};
}

// floor(a * b / 2^78) or a little less, for 24-bit words with top words up
// to 31 bits: columns 0 and 1 and the low 24 bits of column 2 are left out.
// Their sum is below 2^48 + 2 * 2^48 * 2^24 + 2^72 < 0.047 * 2^78, so the
// result falls short of a * b / 2^78 by less than 1.047. The result's top
// word holds bits 48 and up.
VK_HOST_DEVICE int72 mul72_high78(int72 a, int72 b) {
  const uint64_t c2 = mw_mul_wide(a.limb0, b.limb2) + mw_mul_wide(a.limb1, b.limb1) + mw_mul_wide(a.limb2, b.limb0);
  const uint64_t c3 = mw_mul_wide(a.limb1, b.limb2) + mw_mul_wide(a.limb2, b.limb1) + (c2 >> 24);
  const uint64_t c4 = mw_mul_wide(a.limb2, b.limb2) + (c3 >> 24);
  // (c3 mod 2^24 + c4 * 2^24) / 2^6, cut from c4's two halves
  const uint32_t lo = mw_word(c4), hi = mw_word(c4 >> 32);
  return int72{(word24(c3) >> 6) | ((lo << 18) & MASK24), ((lo >> 6) | (hi << 26)) & MASK24, (lo >> 30) | (hi << 2)};
}

// x - a * b mod 2^80 as words of 24, 24 and 32 bits (the top word holds
// bits 48..79), for a * b <= x and a's, b's low words of 24 bits. Columns 0
// and 1 of the product (each below 2^49) are taken from x's low column sums
// with a bias of 2^50 (less the bias 2^26 that the incoming carry brings), so
// that every partial difference stays positive and the borrows move on by
// plain shifts; the biases cancel in the top word. Column 2 counts only mod
// 2^32 and column 3 mod 2^8, so both are summed from 32-bit products.
VK_HOST_DEVICE int72 sub_mul72_low80(x_parts x, int72 a, int72 b) {
  constexpr uint64_t BIAS = 1ull << 50, CARRY_BIAS = BIAS >> 24;
  const uint64_t e0 = x.low0 + BIAS - mw_mul_wide(a.limb0, b.limb0);
  const uint64_t e1 = x.low1 + (e0 >> 24) + (BIAS - CARRY_BIAS) - mw_mul_wide(a.limb0, b.limb1) -
                      mw_mul_wide(a.limb1, b.limb0);
  const uint32_t c2 = a.limb0 * b.limb2 + a.limb1 * b.limb1 + a.limb2 * b.limb0;
  const uint32_t c3 = a.limb1 * b.limb2 + a.limb2 * b.limb1;
  const uint32_t borrow_in = mw_word(e1 >> 24) - static_cast<uint32_t>(CARRY_BIAS);
  return int72{word24(e0), word24(e1), x.top - c2 - (c3 << 24) + borrow_in};
}

// a - b on 24-bit words; the top words are taken mod 2^32 and the difference
// must lie within +-2^31 * 2^48 (negative = 1 when a < b).
VK_HOST_DEVICE int72 sub72(int72 a, int72 b, uint32_t& negative) {
  const int32_t d0 = static_cast<int32_t>(a.limb0) - static_cast<int32_t>(b.limb0);
  const int32_t d1 = static_cast<int32_t>(a.limb1) - static_cast<int32_t>(b.limb1) + (d0 >> 24);
  const uint32_t d2 = a.limb2 - b.limb2 + static_cast<uint32_t>(d1 >> 24);
  negative = d2 >> 31;
  return int72{static_cast<uint32_t>(d0) & MASK24, static_cast<uint32_t>(d1) & MASK24, d2};
}

// r >= q ? r - q : r
VK_HOST_DEVICE int72 csub72(int72 r, int72 q) {
  uint32_t negative;
  const int72 d = sub72(r, q, negative);
  return int72{select32(negative, r.limb0, d.limb0), select32(negative, r.limb1, d.limb1),
               select32(negative, r.limb2, d.limb2)};
}

// One 20-bit quotient digit of the reciprocal: for the remainder w (four
// 24-bit words, w < 2^95) and Q in (2^72, 2^73), qd <= floor(w/Q) from the
// float estimate of w's top 47 bits times inv; w -= qd * Q. The words stay
// 64-bit (only the two top ones are cut to 32 bits, for the float), and the
// column sums carry a bias of 2^48 (less the bias 2^24 that the incoming
// carry brings) so that every borrow moves on by plain shifts; the biases
// cancel in the top word.
struct reciprocal_state {
  uint64_t w0, w1, w2, w3;
};

VK_HOST_DEVICE uint32_t reciprocal_digit24(reciprocal_state& w, int72 Q, float inv) {
  const float top = static_cast<float>(static_cast<int32_t>(mw_word(w.w3))) * 16777216.0f +
                    static_cast<float>(static_cast<int32_t>(mw_word(w.w2)));  // 2^24 * w3 + w2, rounded once
  const uint32_t qd = mw_float_to_small_uint(top * inv);
  constexpr uint64_t BIAS = 1ull << 48, CARRY_BIAS = BIAS >> 24;
  const uint64_t d0 = w.w0 + BIAS - mw_mul_wide(qd, Q.limb0);
  const uint64_t d1 = w.w1 + (d0 >> 24) + (BIAS - CARRY_BIAS) - mw_mul_wide(qd, Q.limb1);
  const uint64_t d2 = w.w2 + (d1 >> 24) + (BIAS - CARRY_BIAS) - mw_mul_wide(qd, Q.limb2);
  w = reciprocal_state{d0 & MASK24, d1 & MASK24, d2 & MASK24, w.w3 + (d2 >> 24) - CARRY_BIAS};
  return qd;
}

// w * 2^20 for w < 2^75.
VK_HOST_DEVICE reciprocal_state shl_digit(reciprocal_state w) {
  return reciprocal_state{(w.w0 << 20) & MASK24, ((w.w1 << 20) | (w.w0 >> 4)) & MASK24,
                          ((w.w2 << 20) | (w.w1 >> 4)) & MASK24, (w.w3 << 20) | (w.w2 >> 4)};
}

// mu = floor(2^150 / Q) for Q in (2^72, 2^73), as 24-bit words with a 30-bit
// top word: long division by four 20-bit digits (at 2^60, 2^40, 2^20, 1)
// from a float reciprocal of Q's top word, then up to two corrections.
//
// Each digit qd is at most floor(w/Q): the float estimate stays below w/Q,
// since inv = (1 - 2^-22) / Qf with Qf = 2 * (floor(Q2/2) + 1) > Q/2^48 (exact
// as a float) outweighs the three roundings (two of at most 2^-24, the
// reciprocal's of at most 2^-24 + 2^-44: with the safety factor at most
// 1 - 2^-24 + 2^-44 < 1 in all). It falls short of w/Q by less than
// (w/Q) * (2.25 * 2^-22 + 2^-44) + 1 + 2^-24 (the relative errors: 2^-22,
// 3 * 2^-24 + 2^-44 and Qf <= (Q/2^48)(1 + 2^-23); the 1s from the
// truncations). The first digit has w/Q = 2^90/Q < 2^18, so it is short by
// less than 1.15; a shortfall e makes the next w/Q < e * 2^20, and
// e' < 0.5626 e + 1 stays below 2.1 through the four digits: the last
// remainder is below 2.1 Q, every digit below 2.1 * 2^20 (so qd * Q2 < 2^47)
// and w below 2^95.
VK_HOST_DEVICE int72 reciprocal150(int72 Q) {
  const float qf = static_cast<float>(static_cast<int32_t>(((Q.limb2 >> 1) + 1) << 1));
  const float inv = mw_scaled_reciprocal_refined(1.0f - 0x1p-22f, qf);
  reciprocal_state w{0, 0, 0, 1u << 18};  // 2^150 / 2^60
  const uint32_t qd0 = reciprocal_digit24(w, Q, inv);
  w = shl_digit(w);
  const uint32_t qd1 = reciprocal_digit24(w, Q, inv);
  w = shl_digit(w);
  const uint32_t qd2 = reciprocal_digit24(w, Q, inv);
  w = shl_digit(w);
  const uint32_t qd3 = reciprocal_digit24(w, Q, inv);
  // w < 2.1 Q: add 1 for each of Q, 2Q that still fits.
  const int72 rest{mw_word(w.w0), mw_word(w.w1), mw_word(w.w2 + (w.w3 << 24))};
  uint32_t below_q, below_2q;
  sub72(rest, Q, below_q);
  sub72(rest, int72{Q.limb0 << 1, Q.limb1 << 1, Q.limb2 << 1}, below_2q);
  const uint32_t fix = 2 - below_q - below_2q;
  // mu = (qd0 * 2^20 + qd1) * 2^40 + qd2 * 2^20 + qd3 + fix
  const uint64_t low = (static_cast<uint64_t>(qd2) << 20) + qd3 + fix;
  const uint64_t mid = (low >> 24) + (((static_cast<uint64_t>(qd0) << 20) + qd1) << 16);
  return int72{word24(low), word24(mid), mw_word(mid >> 24)};
}
