// Barrett reduction for the 32-bit-word kernels: the reciprocal mu of a
// candidate, computed once per candidate by long division with single-precision
// float quotient digits, and the remainder step x - floor(x/2^S * mu / 2^96) * q
// that every squaring of the powering loop is reduced with.
//
// Error bound of the step (with mu = floor(2^(S+96)/q), q > 2^S, x < 2^(S+96)):
// the estimated quotient is at most floor(x/q) and falls short of it by less
// than 2^S/q + x/2^(S+96) + 1 + 2^-30 (the last term from the truncated high
// product), which is below 3 wherever 2^S/q + x/2^(S+96) < 1.99 — true over
// every kernel's range (tf_kernel_config.h: the two terms are never both near
// 1) — so the remainder is below 3q. With the coarse high product (two
// partial products fewer) the 1 + 2^-30 grows to 3 + 2^-32: below 4 where
// 2^S/q + x/2^(S+96) < 0.99, and the remainder is below 4q.
#pragma once

#include <cstdint>

#include "device/kernel.h"
#include "engine/int_types.h"
#include "engine/tf_arith.h"
#include "engine/tf_lane_shift.h"
#include "engine/tf_step_chains.h"

template <int I>
VK_HOST_DEVICE uint32_t limb_at(const int192& x) {
  static_assert(I >= 0, "limb index");
  if constexpr (I == 0) return x.limb0;
  else if constexpr (I == 1) return x.limb1;
  else if constexpr (I == 2) return x.limb2;
  else if constexpr (I == 3) return x.limb3;
  else if constexpr (I == 4) return x.limb4;
  else if constexpr (I == 5) return x.limb5;
  else return 0;
}

// Bits [POS, POS+32) of x.
template <int POS>
VK_HOST_DEVICE uint32_t bits_at(const int192& x) {
  if constexpr (POS % 32 == 0) return limb_at<POS / 32>(x);
  else return funnel_right(limb_at<POS / 32 + 1>(x), limb_at<POS / 32>(x), POS % 32);
}

// a - b - borrow mod 2^32, and the borrow out in borrow (0 or 1), read off
// the top bits of a, b and the difference: bit logic (one ternary-logic
// instruction on AVX-512) where compares would go through mask registers.
VK_HOST_DEVICE uint32_t sub_with_borrow(uint32_t a, uint32_t b, uint32_t& borrow) {
  const uint32_t d = a - b - borrow;
  borrow = ((~a & b) | ((~a | b) & d)) >> 31;
  return d;
}

// 1 when a < b: the borrow of a - b (a carry chain on the GPU).
VK_HOST_DEVICE uint32_t is_below128(int128w a, int128w b) {
  uint32_t borrow = 0;
#if defined(__CUDA_ARCH__)
  sub128(a, b, borrow);
#else
  sub_with_borrow(a.limb0, b.limb0, borrow);
  sub_with_borrow(a.limb1, b.limb1, borrow);
  sub_with_borrow(a.limb2, b.limb2, borrow);
  sub_with_borrow(a.limb3, b.limb3, borrow);
#endif
  return borrow;
}

// r -= d * 2^P for a 128-bit d and P a multiple of 16 (no borrow out: the
// caller never subtracts more than r holds), for r < 2^(P+113): the words
// below P/32 are left alone and those above (P+112)/32, zero before and
// after, are not computed.
template <int P>
VK_HOST_DEVICE int192 sub_shifted(int192 r, int128w d) {
  static_assert(P % 16 == 0 && P >= 0 && P <= 80, "digit position");
  constexpr int TOP = (P + 112) / 32;  // the highest word r may hold
  uint32_t w[5];
  if constexpr (P % 32 == 0) {
    w[0] = d.limb0, w[1] = d.limb1, w[2] = d.limb2, w[3] = d.limb3, w[4] = 0;
  } else {
    w[0] = d.limb0 << 16;
    w[1] = funnel_left(d.limb1, d.limb0, 16);
    w[2] = funnel_left(d.limb2, d.limb1, 16);
    w[3] = funnel_left(d.limb3, d.limb2, 16);
    w[4] = d.limb3 >> 16;
  }
  constexpr int o = P / 32;  // word offset: s[i] = w[i - o]
  const uint32_t s[6] = {o == 0 ? w[0] : 0,
                         o == 0 ? w[1] : (o == 1 ? w[0] : 0),
                         o == 0 ? w[2] : (o == 1 ? w[1] : w[0]),
                         o == 0 ? w[3] : (o == 1 ? w[2] : w[1]),
                         o == 0 ? w[4] : (o == 1 ? w[3] : w[2]),
                         o == 0 ? 0 : (o == 1 ? w[4] : w[3])};
#if defined(__CUDA_ARCH__)
  // One borrow chain over the words from o to TOP.
  uint32_t x[6] = {r.limb0, r.limb1, r.limb2, r.limb3, r.limb4, r.limb5};
  constexpr int HI = TOP > 5 ? 5 : TOP;
  if constexpr (HI - o == 3) {
    asm("sub.cc.u32 %0, %0, %4;\n\t"
        "subc.cc.u32 %1, %1, %5;\n\t"
        "subc.cc.u32 %2, %2, %6;\n\t"
        "subc.u32 %3, %3, %7;"
        : "+r"(x[o]), "+r"(x[o + 1]), "+r"(x[o + 2]), "+r"(x[o + 3])
        : "r"(s[o]), "r"(s[o + 1]), "r"(s[o + 2]), "r"(s[o + 3]));
  } else {
    static_assert(HI - o == 4, "four or five live words");
    asm("sub.cc.u32 %0, %0, %5;\n\t"
        "subc.cc.u32 %1, %1, %6;\n\t"
        "subc.cc.u32 %2, %2, %7;\n\t"
        "subc.cc.u32 %3, %3, %8;\n\t"
        "subc.u32 %4, %4, %9;"
        : "+r"(x[o]), "+r"(x[o + 1]), "+r"(x[o + 2]), "+r"(x[o + 3]), "+r"(x[o + 4])
        : "r"(s[o]), "r"(s[o + 1]), "r"(s[o + 2]), "r"(s[o + 3]), "r"(s[o + 4]));
  }
  return int192{x[0], x[1], x[2], x[3], TOP >= 4 ? x[4] : 0, TOP >= 5 ? x[5] : 0};
#else
  // A borrow chain in 32-bit operations (twice the lanes of 64-bit ones).
  uint32_t b = 0;
  const uint32_t d0 = sub_with_borrow(r.limb0, s[0], b), d1 = sub_with_borrow(r.limb1, s[1], b),
                 d2 = sub_with_borrow(r.limb2, s[2], b), d3 = sub_with_borrow(r.limb3, s[3], b);
  const uint32_t d4 = TOP >= 4 ? sub_with_borrow(r.limb4, s[4], b) : 0;
  const uint32_t d5 = TOP >= 5 ? sub_with_borrow(r.limb5, s[5], b) : 0;
  return int192{d0, d1, d2, d3, d4, d5};
#endif
}

// One quotient digit at 2^P: qd <= floor(r / (n * 2^P)), short by less than
// 1.3 (float errors below 2^-19 relative on digits below 2^17.3, plus the
// truncation), so below 1.3 * 2^16 + 1 < 2^17. Before the step
// r < 1.3 * n * 2^(P+16) < 2^(P+113), after it r < 1.3 * n * 2^P.
template <int P>
VK_HOST_DEVICE uint32_t reciprocal_digit(int192& r, int96 n, float inv) {
  const uint32_t top = bits_at<P + 84>(r);  // r / 2^(P+84) < 2^29
  const uint32_t qd = mw_float_to_small_uint(static_cast<float>(static_cast<int32_t>(top)) * inv);
  r = sub_shifted<P>(r, mul96_by32(n, qd));
  return qd;
}

// floor(2^191 / n) for 2^95 < n < 2^96 (the result lies in (2^95, 2^96)).
// Six 16-bit digits from a float reciprocal of n's top word, each one a safe
// underestimate; the remainder ends below 1.3n and one correction finishes.
// The digits overlap (each below 2^17) and are summed once, at the end.
VK_HOST_DEVICE int96 reciprocal191(int96 n) {
  // nf >= n / 2^64 exactly; inv carries the scale 2^20 of `top` and a safety
  // factor (1 - 2^-20) that outweighs the roundings: the scaled reciprocal
  // (<= 2^-23 + 2^-24), `top` as a float and the digit's product (each
  // <= 2^-24), together below 2^-21.6.
  const float nf = static_cast<float>(static_cast<int32_t>((n.limb2 >> 8) + 1)) * 256.0f;
  const float inv = mw_scaled_reciprocal(1048576.0f - 1.0f, nf);
  int192 r{0, 0, 0, 0, 0, 0x80000000u};
  const uint32_t qd80 = reciprocal_digit<80>(r, n, inv);
  const uint32_t qd64 = reciprocal_digit<64>(r, n, inv);
  const uint32_t qd48 = reciprocal_digit<48>(r, n, inv);
  const uint32_t qd32 = reciprocal_digit<32>(r, n, inv);
  const uint32_t qd16 = reciprocal_digit<16>(r, n, inv);
  const uint32_t qd0 = reciprocal_digit<0>(r, n, inv);
  // r < 1.3 n < 2^97: one more n when it still fits.
  const uint32_t borrow =
      is_below128(int128w{r.limb0, r.limb1, r.limb2, r.limb3}, int128w{n.limb0, n.limb1, n.limb2, 0});
  // The sum of the digits at their places, by 64-bit columns (each below
  // 2^34); the quotient is below 2^96, so the top word is taken mod 2^32.
  const uint64_t c0 = (static_cast<uint64_t>(qd16) << 16) + qd0 + (borrow ^ 1u);
  const uint64_t c1 = (static_cast<uint64_t>(qd48) << 16) + qd32 + (c0 >> 32);
  const uint32_t c2 = (qd80 << 16) + qd64 + static_cast<uint32_t>(c1 >> 32);
  return int96{mw_word(c0), mw_word(c1), c2};
}

// mu = floor(2^M / q) for q > 2^(M-96) (so mu < 2^96), 159 <= M <= 191 - (96 - bit_length(q)).
// q > 2^63 leaves q's normalising shift z at most 32, and every caller's
// window leaves 191 - z - M below 32, so both shifts move at most one word.
VK_HOST_DEVICE int96 barrett_mu(int96 q, uint32_t M) {
  const uint32_t z = 96 - bit_length96(q);
  const int96 v = reciprocal191(lane_shl96_upto32(q, z));  // floor(2^(191-z) / q)
  const uint32_t s = 191 - z - M;
  return lane_shr96_below32(v, s);
}

// The three words of x starting at bit 32*W + t (t < 32): the part of x that
// Barrett's quotient estimate multiplies by mu.
template <int W>
VK_HOST_DEVICE int96 quotient_window(int192 x, uint32_t t) {
  static_assert(W == 1 || W == 2, "the quotient window starts in word 1 or 2");
  if constexpr (W == 1) {
    return int96{funnel_right(x.limb2, x.limb1, t), funnel_right(x.limb3, x.limb2, t),
                 funnel_right(x.limb4, x.limb3, t)};
  } else {
    return int96{funnel_right(x.limb3, x.limb2, t), funnel_right(x.limb4, x.limb3, t),
                 funnel_right(x.limb5, x.limb4, t)};
  }
}

// Barrett remainder with S = 32*W + t: for x < 2^(S+96), q > 2^S and
// mu = floor(2^(S+96)/q), returns x - qh*q with floor(x/q) - 2 <= qh <= floor(x/q),
// so a value below 3q (exact as 96 bits while 3q < 2^96). In the steps'
// carry-chain leaves (tf_step_chains.h).
template <int W>
VK_HOST_DEVICE int96 barrett_rem(int192 x, int96 q, int96 mu, uint32_t t) {
  const int96 qh = step_mul96_high_approx(quotient_window<W>(x, t), mu);
  return step_sub_mul96_low(int96{x.limb0, x.limb1, x.limb2}, qh, q);
}

// How the quotient's high product is taken: mul96_high_approx, or where a
// kernel's range leaves room in the error bound (see the top of this file)
// mul96_high_coarse, which saves two of its eight products.
enum barrett_quotient : int { BARRETT_QUOTIENT_TIGHT = 0, BARRETT_QUOTIENT_COARSE = 1 };

template <int QUOTIENT>
VK_HOST_DEVICE int96 barrett_quotient_product(int96 window, int96 mu) {
  if constexpr (QUOTIENT == BARRETT_QUOTIENT_COARSE) return step_mul96_high_coarse(window, mu);
  else return step_mul96_high_approx(window, mu);
}

// barrett_rem of 2^bit * x, bit 0 or 1, for t >= 1 (2^bit * x must meet
// barrett_rem's bound): the doubling moves the quotient window down a bit
// instead of shifting all of x. The coarse quotient leaves a remainder below 4q.
template <int W, int QUOTIENT = BARRETT_QUOTIENT_TIGHT>
VK_HOST_DEVICE int96 barrett_rem_doubled(int192 x, uint32_t bit, int96 q, int96 mu, uint32_t t) {
  const uint32_t td = t - bit;
  const int96 qh = barrett_quotient_product<QUOTIENT>(quotient_window<W>(x, td), mu);
  return step_sub_mul96_low(shl96_by_bit(int96{x.limb0, x.limb1, x.limb2}, bit), qh, q);
}

// One powering step with the quotient window fixed at S = 63: r^2 * 2^bit
// reduced below 3n (coarse quotient: 4n), for n > 2^63, mu = floor(2^159/n),
// r < 2^94 and 2 r^2 < 2^159. The step of the 76- and 77-bit Barrett kernels
// and, coarse and on Q = q * 2^z, of the 75-bit kernel.
template <int QUOTIENT = BARRETT_QUOTIENT_TIGHT>
VK_HOST_DEVICE int96 barrett63_square_step(int96 r, uint32_t bit, int96 n, int96 mu) {
  return barrett_rem_doubled<1, QUOTIENT>(sqr96_below94(r), bit, n, mu, 31);
}

// b mod n below 2n for a power of two b = 2^L, with Barrett's window
// S = 32*W + t: L < S + 96, 2^S < n < 2^95 and mu = floor(2^(S+96)/n). The
// quotient window of b is 0 or 2^(L-S), so the estimate
// floor(window * mu / 2^96) is mu >> (S + 96 - L), a shift in place of a
// product, at most floor(b/n) and short of b/n by less than 1 + 2^(L-S-96).
// Meant for the preinit b, the same for every thread, so L is worked out once.
template <int W>
VK_HOST_DEVICE int96 barrett_rem_pow2(int192 b, int96 n, int96 mu, uint32_t t) {
#if !defined(NDEBUG) && !defined(__CUDA_ARCH__)
  const int bits = __builtin_popcount(b.limb0) + __builtin_popcount(b.limb1) + __builtin_popcount(b.limb2) +
                   __builtin_popcount(b.limb3) + __builtin_popcount(b.limb4) + __builtin_popcount(b.limb5);
  if (bits != 1) __builtin_trap();
#endif
  const uint32_t shift = 97 - bit_length96(quotient_window<W>(b, t));  // S + 96 - L; 97 for L < S
  const uint32_t in_window = shift <= 95;                              // L > S; L = S gives 0 as well
  const int96 qh = select96(in_window, shr96(mu, select32(in_window, shift, 0)), int96{0, 0, 0});
  uint32_t borrow;
  return sub96(int96{b.limb0, b.limb1, b.limb2}, mul96_low(qh, n), borrow);
}

// barrett_rem_pow2 for S = 63 (b below 2^159, 2^63 < n < 2^95, mu = floor(2^159/n)).
VK_HOST_DEVICE int96 barrett63_rem_pow2(int192 b, int96 n, int96 mu) {
#if !defined(NDEBUG) && !defined(__CUDA_ARCH__)
  if (b.limb5 != 0 || (b.limb4 >> 31) != 0) __builtin_trap();
#endif
  return barrett_rem_pow2<1>(b, n, mu, 31);
}

// The candidate q = 2*k*exp + 1 (mod 2^96).
VK_HOST_DEVICE int96 candidate_q(int96 k, uint32_t exp) {
  const uint64_t p0 = mw_mul_wide(k.limb0, exp);
  const uint64_t p1 = mw_mul_wide(k.limb1, exp) + (p0 >> 32);
  const uint32_t p2 = k.limb2 * exp + static_cast<uint32_t>(p1 >> 32);
  const uint32_t l0 = static_cast<uint32_t>(p0), l1 = static_cast<uint32_t>(p1);
  return int96{(l0 << 1) | 1u, (l1 << 1) | (l0 >> 31), (p2 << 1) | (l1 >> 31)};
}
