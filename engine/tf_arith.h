// Thread-level multiword arithmetic on 32-bit words for the trial-factoring
// kernels: add, subtract, compare-and-subtract, shifts, full/low/high products
// and squaring of 96-bit numbers (int96) into 192 bits (int192).
//
// Everything is branch-free and inline, so that a thread loop of the host
// backend vectorises it. Products are summed by columns in 64-bit
// accumulators (low and high halves of each 32x32 product go to neighbouring
// columns). Host and device differ only in leaf wrappers: the add/subtract
// carry chains, which on the GPU are one inline-PTX statement each, and the
// word cuts (funnel shifts, mw_word), which on the host are written so that
// the vectoriser keeps 32-bit words as 32-bit lanes and every 32x32 product a
// single multiply.
#pragma once

#include <cstdint>

#include "device/kernel.h"
#include "engine/int_types.h"

// 128-bit intermediate (a remainder that may exceed 96 bits by a few bits).
struct int128w {
  uint32_t limb0, limb1, limb2, limb3;
};

// ---- leaf wrappers ----

VK_HOST_DEVICE uint64_t mw_mul_wide(uint32_t a, uint32_t b) { return static_cast<uint64_t>(a) * b; }

// a + b mod 2^96.
VK_HOST_DEVICE int96 add96(int96 a, int96 b) {
  int96 r;
#if defined(__CUDA_ARCH__)
  asm("add.cc.u32 %0, %3, %6;\n\t"
      "addc.cc.u32 %1, %4, %7;\n\t"
      "addc.u32 %2, %5, %8;"
      : "=r"(r.limb0), "=r"(r.limb1), "=r"(r.limb2)
      : "r"(a.limb0), "r"(a.limb1), "r"(a.limb2), "r"(b.limb0), "r"(b.limb1), "r"(b.limb2));
#else
  // 32-bit operations only: twice the lanes of 64-bit ones in a vector.
  r.limb0 = a.limb0 + b.limb0;
  const uint32_t c0 = r.limb0 < a.limb0;
  const uint32_t s1 = a.limb1 + b.limb1;
  r.limb1 = s1 + c0;
  const uint32_t c1 = (s1 < a.limb1) | (r.limb1 < s1);
  r.limb2 = a.limb2 + b.limb2 + c1;
#endif
  return r;
}

// a - b mod 2^96; borrow = 1 when a < b.
VK_HOST_DEVICE int96 sub96(int96 a, int96 b, uint32_t& borrow) {
  int96 r;
#if defined(__CUDA_ARCH__)
  asm("sub.cc.u32 %0, %4, %7;\n\t"
      "subc.cc.u32 %1, %5, %8;\n\t"
      "subc.cc.u32 %2, %6, %9;\n\t"
      "subc.u32 %3, 0, 0;"
      : "=r"(r.limb0), "=r"(r.limb1), "=r"(r.limb2), "=r"(borrow)
      : "r"(a.limb0), "r"(a.limb1), "r"(a.limb2), "r"(b.limb0), "r"(b.limb1), "r"(b.limb2));
  borrow &= 1u;
#else
  r.limb0 = a.limb0 - b.limb0;
  const uint32_t b0 = a.limb0 < b.limb0;
  const uint32_t d1 = a.limb1 - b.limb1;
  r.limb1 = d1 - b0;
  const uint32_t b1 = (a.limb1 < b.limb1) | (d1 < b0);
  const uint32_t d2 = a.limb2 - b.limb2;
  r.limb2 = d2 - b1;
  borrow = (a.limb2 < b.limb2) | (d2 < b1);
#endif
  return r;
}

// a - b mod 2^128; borrow = 1 when a < b.
VK_HOST_DEVICE int128w sub128(int128w a, int128w b, uint32_t& borrow) {
  int128w r;
#if defined(__CUDA_ARCH__)
  asm("sub.cc.u32 %0, %5, %9;\n\t"
      "subc.cc.u32 %1, %6, %10;\n\t"
      "subc.cc.u32 %2, %7, %11;\n\t"
      "subc.cc.u32 %3, %8, %12;\n\t"
      "subc.u32 %4, 0, 0;"
      : "=r"(r.limb0), "=r"(r.limb1), "=r"(r.limb2), "=r"(r.limb3), "=r"(borrow)
      : "r"(a.limb0), "r"(a.limb1), "r"(a.limb2), "r"(a.limb3), "r"(b.limb0), "r"(b.limb1),
        "r"(b.limb2), "r"(b.limb3));
  borrow &= 1u;
#else
  // 32-bit operations, as in sub96.
  uint32_t b0;
  const int96 low = sub96(int96{a.limb0, a.limb1, a.limb2}, int96{b.limb0, b.limb1, b.limb2}, b0);
  const uint32_t d3 = a.limb3 - b.limb3;
  r.limb0 = low.limb0;
  r.limb1 = low.limb1;
  r.limb2 = low.limb2;
  r.limb3 = d3 - b0;
  borrow = (a.limb3 < b.limb3) | (d3 < b0);
#endif
  return r;
}

// Float bits, for reading an exponent field.
VK_HOST_DEVICE uint32_t mw_float_bits(float f) {
#if defined(__CUDA_ARCH__)
  return __float_as_uint(f);
#else
  return __builtin_bit_cast(uint32_t, f);
#endif
}

// Truncating float to unsigned for 0 <= f < 2^31 (one vector instruction on
// the host, unlike a full unsigned conversion).
VK_HOST_DEVICE uint32_t mw_float_to_small_uint(float f) {
#if defined(__CUDA_ARCH__)
  return __float2uint_rz(f);
#else
  return static_cast<uint32_t>(static_cast<int32_t>(f));
#endif
}

// scale / x for a normal x, within 2^-23 + 2^-24 relative: on the GPU the
// approximate reciprocal (one instruction, where a division brings a slow
// path along) times scale; on the host the rounded division, within 2^-24.
VK_HOST_DEVICE float mw_scaled_reciprocal(float scale, float x) {
#if defined(__CUDA_ARCH__)
  float r;
  asm("rcp.approx.ftz.f32 %0, %1;" : "=f"(r) : "f"(x));
  return scale * r;
#else
  return scale / x;
#endif
}

// scale / x for normal x and scale, within 2^-24 + 2^-44 relative: on the
// host the rounded division; on the GPU the approximate reciprocal y refined
// by one Newton step, t = scale*y, t + y*(scale - x*t), whose error before
// the last rounding is below 2^-44 (the product of the two first errors, each
// at most 1.5 * 2^-23), and which has no slow path.
VK_HOST_DEVICE float mw_scaled_reciprocal_refined(float scale, float x) {
#if defined(__CUDA_ARCH__)
  float y;
  asm("rcp.approx.ftz.f32 %0, %1;" : "=f"(y) : "f"(x));
  const float t = scale * y;
  return fmaf(y, fmaf(-x, t, scale), t);
#else
  return scale / x;
#endif
}

// ---- selects, compares, shifts ----

// take_a (0 or 1) ? a : b, word by word through a mask: plain 32-bit logic,
// which the vectoriser takes in every context (a select can be widened into
// one on 64-bit intermediates, which it cannot).
VK_HOST_DEVICE uint32_t select32(uint32_t take_a, uint32_t a, uint32_t b) {
  const uint32_t mask = 0u - take_a;
  return (a & mask) | (b & ~mask);
}

VK_HOST_DEVICE int96 select96(uint32_t take_a, int96 a, int96 b) {
  return int96{select32(take_a, a.limb0, b.limb0), select32(take_a, a.limb1, b.limb1),
               select32(take_a, a.limb2, b.limb2)};
}

// r >= q ? r - q : r
VK_HOST_DEVICE int96 csub96(int96 r, int96 q) {
  uint32_t borrow;
  const int96 d = sub96(r, q, borrow);
  return select96(borrow, r, d);
}

// Debug builds check that a final residue is below its modulus; release
// builds compile this away.
VK_HOST_DEVICE void debug_check_below(int96 r, int96 q) {
#if !defined(NDEBUG) && !defined(__CUDA_ARCH__)
  uint32_t borrow;
  sub96(r, q, borrow);
  if (!borrow) __builtin_trap();
#else
  (void)r, (void)q;
#endif
}

VK_HOST_DEVICE uint32_t equal96(int96 a, int96 b) {
  return ((a.limb0 ^ b.limb0) | (a.limb1 ^ b.limb1) | (a.limb2 ^ b.limb2)) == 0;
}

// Bits [c, c+32) of hi:lo, 0 <= c < 32. On the host in 32-bit operations:
// a word cut from a 64-bit shift loses, for the vectoriser, the knowledge that
// its upper half is zero, and every product it enters becomes a full 64-bit one.
VK_HOST_DEVICE uint32_t funnel_right(uint32_t hi, uint32_t lo, uint32_t c) {
#if defined(__CUDA_ARCH__)
  return static_cast<uint32_t>(((static_cast<uint64_t>(hi) << 32) | lo) >> c);
#else
  return (lo >> c) | ((hi << 1) << (31 - c));
#endif
}

// Bits [32-c, 64-c) of hi:lo, 0 <= c < 32: the upper word of (hi:lo) << c.
// 32-bit operations on the host, as in funnel_right.
VK_HOST_DEVICE uint32_t funnel_left(uint32_t hi, uint32_t lo, uint32_t c) {
#if defined(__CUDA_ARCH__)
  return static_cast<uint32_t>((((static_cast<uint64_t>(hi) << 32) | lo) << c) >> 32);
#else
  return (hi << c) | ((lo >> 1) >> (31 - c));
#endif
}

// x << s for s in {0, 1}, s given as 0 or 1; the top bit must be free. On
// the GPU a funnel shift per word.
VK_HOST_DEVICE int192 shl192_by_bit(int192 x, uint32_t s) {
  int192 r;
#if defined(__CUDA_ARCH__)
  r.limb5 = __funnelshift_l(x.limb4, x.limb5, s);
  r.limb4 = __funnelshift_l(x.limb3, x.limb4, s);
  r.limb3 = __funnelshift_l(x.limb2, x.limb3, s);
  r.limb2 = __funnelshift_l(x.limb1, x.limb2, s);
  r.limb1 = __funnelshift_l(x.limb0, x.limb1, s);
#else
  r.limb5 = (x.limb5 << s) | ((x.limb4 >> 31) & s);
  r.limb4 = (x.limb4 << s) | ((x.limb3 >> 31) & s);
  r.limb3 = (x.limb3 << s) | ((x.limb2 >> 31) & s);
  r.limb2 = (x.limb2 << s) | ((x.limb1 >> 31) & s);
  r.limb1 = (x.limb1 << s) | ((x.limb0 >> 31) & s);
#endif
  r.limb0 = x.limb0 << s;
  return r;
}

// x << s mod 2^96 for s in {0, 1}, s given as 0 or 1. On the GPU a funnel
// shift per word.
VK_HOST_DEVICE int96 shl96_by_bit(int96 x, uint32_t s) {
#if defined(__CUDA_ARCH__)
  return int96{x.limb0 << s, __funnelshift_l(x.limb0, x.limb1, s), __funnelshift_l(x.limb1, x.limb2, s)};
#else
  return int96{x.limb0 << s, (x.limb1 << s) | ((x.limb0 >> 31) & s), (x.limb2 << s) | ((x.limb1 >> 31) & s)};
#endif
}

// Word masks for a word offset a in 0..2 (masks rather than nested selects:
// the compiler keeps them branch-free in every context).
struct mw_offset_masks {
  uint32_t m0, m1, m2;
};

VK_HOST_DEVICE mw_offset_masks offset_masks(uint32_t a) {
  return mw_offset_masks{0u - (a == 0), 0u - (a == 1), 0u - (a == 2)};
}

// The words u of a 128-bit number moved up by a words (a in 0..2) into 192 bits.
VK_HOST_DEVICE int192 shift_words_up(int128w u, uint32_t a) {
  const mw_offset_masks k = offset_masks(a);
  int192 r;
  r.limb0 = u.limb0 & k.m0;
  r.limb1 = (u.limb1 & k.m0) | (u.limb0 & k.m1);
  r.limb2 = (u.limb2 & k.m0) | (u.limb1 & k.m1) | (u.limb0 & k.m2);
  r.limb3 = (u.limb3 & k.m0) | (u.limb2 & k.m1) | (u.limb1 & k.m2);
  r.limb4 = (u.limb3 & k.m1) | (u.limb2 & k.m2);
  r.limb5 = u.limb3 & k.m2;
  return r;
}

// The words d of a 96-bit number moved down by a words (a in 0..2).
VK_HOST_DEVICE int96 shift_words_down(int96 d, uint32_t a) {
  const mw_offset_masks k = offset_masks(a);
  return int96{(d.limb0 & k.m0) | (d.limb1 & k.m1) | (d.limb2 & k.m2), (d.limb1 & k.m0) | (d.limb2 & k.m1),
               d.limb2 & k.m0};
}

// x << s into 192 bits, 0 <= s < 96.
VK_HOST_DEVICE int192 shl96_to192(int96 x, uint32_t s) {
  const uint32_t c = s & 31;
  return shift_words_up(int128w{x.limb0 << c, funnel_left(x.limb1, x.limb0, c), funnel_left(x.limb2, x.limb1, c),
                                funnel_left(0, x.limb2, c)},
                        s >> 5);
}

// x << s mod 2^96, 0 <= s < 96.
VK_HOST_DEVICE int96 shl96(int96 x, uint32_t s) {
  const int192 w = shl96_to192(x, s);
  return int96{w.limb0, w.limb1, w.limb2};
}

// x >> s, 0 <= s < 96.
VK_HOST_DEVICE int96 shr96(int96 x, uint32_t s) {
  const uint32_t c = s & 31;
  return shift_words_down(int96{funnel_right(x.limb1, x.limb0, c), funnel_right(x.limb2, x.limb1, c), x.limb2 >> c},
                          s >> 5);
}

// Number of significant bits of a 32-bit word (0 for 0): on the GPU from its
// leading-zero count, on the host from the exponent of an exact float
// conversion (a vector instruction on every x86-64 unit).
VK_HOST_DEVICE uint32_t bit_length32(uint32_t w) {
#if defined(__CUDA_ARCH__)
  return 32u - static_cast<uint32_t>(__clz(w));
#else
  const uint32_t big = (w >> 24) != 0;
  const uint32_t v = select32(big, w >> 8, w);  // below 2^24: exact as a float
  const uint32_t exponent = (mw_float_bits(static_cast<float>(static_cast<int32_t>(v))) >> 23) - 126;
  return (exponent + (big << 3)) & (0u - (v != 0));
#endif
}

VK_HOST_DEVICE uint32_t bit_length96(int96 x) {
  const uint32_t has2 = x.limb2 != 0, has1 = x.limb1 != 0;
  const uint32_t top = select32(has2, x.limb2, select32(has1, x.limb1, x.limb0));
  const uint32_t base = select32(has2, 64, select32(has1, 32, 0));
  return base + bit_length32(top);
}

// ---- products ----

// The low word of a column sum as a 32-bit value that the host's vectoriser
// keeps as such: otherwise it folds the word back into a masked 64-bit value,
// and every product the word enters becomes a full 64-bit multiply.
VK_HOST_DEVICE uint32_t mw_word(uint64_t c) {
#if defined(__CUDACC__)
  return static_cast<uint32_t>(c);
#else
  return __builtin_assoc_barrier(static_cast<uint32_t>(c));
#endif
}

// Column sums of a 3x3 product: column k collects the low halves of the
// products a_i*b_j with i+j = k and the high halves of those with i+j = k-1.
#define MW_LO(p) ((p) & 0xFFFFFFFFull)
#define MW_HI(p) ((p) >> 32)

VK_HOST_DEVICE int192 mw_carry_columns(uint64_t c0, uint64_t c1, uint64_t c2, uint64_t c3, uint64_t c4,
                                       uint64_t c5) {
  int192 r;
  r.limb0 = mw_word(c0);
  c1 += c0 >> 32;
  r.limb1 = mw_word(c1);
  c2 += c1 >> 32;
  r.limb2 = mw_word(c2);
  c3 += c2 >> 32;
  r.limb3 = mw_word(c3);
  c4 += c3 >> 32;
  r.limb4 = mw_word(c4);
  c5 += c4 >> 32;
  r.limb5 = mw_word(c5);
  return r;
}

// a * b, full 192 bits.
VK_HOST_DEVICE int192 mul96(int96 a, int96 b) {
  const uint64_t p00 = mw_mul_wide(a.limb0, b.limb0), p01 = mw_mul_wide(a.limb0, b.limb1),
                 p02 = mw_mul_wide(a.limb0, b.limb2), p10 = mw_mul_wide(a.limb1, b.limb0),
                 p11 = mw_mul_wide(a.limb1, b.limb1), p12 = mw_mul_wide(a.limb1, b.limb2),
                 p20 = mw_mul_wide(a.limb2, b.limb0), p21 = mw_mul_wide(a.limb2, b.limb1),
                 p22 = mw_mul_wide(a.limb2, b.limb2);
  return mw_carry_columns(MW_LO(p00), MW_HI(p00) + MW_LO(p01) + MW_LO(p10),
                          MW_HI(p01) + MW_HI(p10) + MW_LO(p02) + MW_LO(p11) + MW_LO(p20),
                          MW_HI(p02) + MW_HI(p11) + MW_HI(p20) + MW_LO(p12) + MW_LO(p21),
                          MW_HI(p12) + MW_HI(p21) + MW_LO(p22), MW_HI(p22));
}

// The GPU's squares: %0..%5 = a^2 for a = %6..%8, one carry chain per
// partial product (each cross product twice), each carry caught in the word
// above; the square is below 2^192, so the last carry out is never set.
// Macros, so that the tests' PTX interpreter runs the same texts. Both start
// with a0^2 + 2*a0*a1 * 2^32 + a1^2 * 2^64 (carry caught in %4).
#define MW_PTX_SQR_WORDS01 \
  "mul.lo.u32 %0, %6, %6;\n\t" \
  "mul.hi.u32 %1, %6, %6;\n\t" \
  "mad.lo.cc.u32 %1, %6, %7, %1;\n\t" \
  "madc.hi.u32 %2, %6, %7, 0;\n\t" \
  "mad.lo.cc.u32 %1, %6, %7, %1;\n\t" \
  "madc.hi.cc.u32 %2, %6, %7, %2;\n\t" \
  "addc.u32 %3, 0, 0;\n\t" \
  "mad.lo.cc.u32 %2, %7, %7, %2;\n\t" \
  "madc.hi.cc.u32 %3, %7, %7, %3;\n\t" \
  "addc.u32 %4, 0, 0;\n\t"

// a^2, full 192 bits (the cross products once, doubled).
#define MW_PTX_SQR96 \
  MW_PTX_SQR_WORDS01 \
  "mad.lo.cc.u32 %2, %6, %8, %2;\n\t" \
  "madc.hi.cc.u32 %3, %6, %8, %3;\n\t" \
  "addc.u32 %4, %4, 0;\n\t" \
  "mad.lo.cc.u32 %2, %6, %8, %2;\n\t" \
  "madc.hi.cc.u32 %3, %6, %8, %3;\n\t" \
  "addc.u32 %4, %4, 0;\n\t" \
  "mad.lo.cc.u32 %3, %7, %8, %3;\n\t" \
  "madc.hi.cc.u32 %4, %7, %8, %4;\n\t" \
  "addc.u32 %5, 0, 0;\n\t" \
  "mad.lo.cc.u32 %3, %7, %8, %3;\n\t" \
  "madc.hi.cc.u32 %4, %7, %8, %4;\n\t" \
  "addc.u32 %5, %5, 0;\n\t" \
  "mad.lo.cc.u32 %4, %8, %8, %4;\n\t" \
  "madc.hi.u32 %5, %8, %8, %5;"

VK_HOST_DEVICE int192 sqr96(int96 a) {
#if defined(__CUDA_ARCH__)
  int192 r;
  asm(MW_PTX_SQR96
      : "=&r"(r.limb0), "=&r"(r.limb1), "=&r"(r.limb2), "=&r"(r.limb3), "=&r"(r.limb4), "=&r"(r.limb5)
      : "r"(a.limb0), "r"(a.limb1), "r"(a.limb2));
  return r;
#else
  const uint64_t p00 = mw_mul_wide(a.limb0, a.limb0), p01 = mw_mul_wide(a.limb0, a.limb1),
                 p02 = mw_mul_wide(a.limb0, a.limb2), p11 = mw_mul_wide(a.limb1, a.limb1),
                 p12 = mw_mul_wide(a.limb1, a.limb2), p22 = mw_mul_wide(a.limb2, a.limb2);
  return mw_carry_columns(MW_LO(p00), MW_HI(p00) + 2 * MW_LO(p01),
                          2 * MW_HI(p01) + 2 * MW_LO(p02) + MW_LO(p11),
                          2 * MW_HI(p02) + MW_HI(p11) + 2 * MW_LO(p12),
                          2 * MW_HI(p12) + MW_LO(p22), MW_HI(p22));
#endif
}

// a^2 for a < 2^94: the top word's cross products are taken with 2*a.limb2
// (below 2^31), so they are never split or doubled, and no column can
// overflow its 64 bits (column 2, the fullest: below 2^63 + 2^35).
//
// On the GPU with %9 = 2*a.limb2.
#define MW_PTX_SQR96_BELOW94 \
  MW_PTX_SQR_WORDS01 \
  "mad.lo.cc.u32 %2, %6, %9, %2;\n\t" \
  "madc.hi.cc.u32 %3, %6, %9, %3;\n\t" \
  "addc.u32 %4, %4, 0;\n\t" \
  "mad.lo.cc.u32 %3, %7, %9, %3;\n\t" \
  "madc.hi.cc.u32 %4, %7, %9, %4;\n\t" \
  "addc.u32 %5, 0, 0;\n\t" \
  "mad.lo.cc.u32 %4, %8, %8, %4;\n\t" \
  "madc.hi.u32 %5, %8, %8, %5;"

VK_HOST_DEVICE int192 sqr96_below94(int96 a) {
#if !defined(NDEBUG) && !defined(__CUDA_ARCH__)
  if (a.limb2 >> 30) __builtin_trap();
#endif
  const uint32_t top2 = a.limb2 << 1;
#if defined(__CUDA_ARCH__)
  int192 r;
  asm(MW_PTX_SQR96_BELOW94
      : "=&r"(r.limb0), "=&r"(r.limb1), "=&r"(r.limb2), "=&r"(r.limb3), "=&r"(r.limb4), "=&r"(r.limb5)
      : "r"(a.limb0), "r"(a.limb1), "r"(a.limb2), "r"(top2));
  return r;
#else
  const uint64_t p00 = mw_mul_wide(a.limb0, a.limb0), p01 = mw_mul_wide(a.limb0, a.limb1),
                 p11 = mw_mul_wide(a.limb1, a.limb1), p02 = mw_mul_wide(a.limb0, top2),
                 p12 = mw_mul_wide(a.limb1, top2), p22 = mw_mul_wide(a.limb2, a.limb2);
  return mw_carry_columns(MW_LO(p00), MW_HI(p00) + 2 * MW_LO(p01), 2 * MW_HI(p01) + MW_LO(p11) + p02,
                          MW_HI(p11) + p12, p22, 0);
#endif
}

// Columns 2 to 5 of a * b, with column 2 given the part of it that comes
// from lower columns (the high halves of a0*b1 and a1*b0, or nothing): the
// top three words of the products a_i*b_j with i+j >= 2.
VK_HOST_DEVICE int96 mw_high_columns(int96 a, int96 b, uint64_t c2_from_below) {
#if defined(__CUDA_ARCH__)
  // Column by column in one carry chain per partial product; column 2 keeps
  // only the carries it sends up (c2_from_below < 2^34).
  uint32_t c2 = static_cast<uint32_t>(c2_from_below), c3 = static_cast<uint32_t>(c2_from_below >> 32), c4, c5;
  asm("mad.lo.cc.u32 %0, %4, %9, %0;\n\t"
      "madc.hi.cc.u32 %1, %4, %9, %1;\n\t"
      "addc.u32 %2, 0, 0;\n\t"
      "mad.lo.cc.u32 %0, %5, %8, %0;\n\t"
      "madc.hi.cc.u32 %1, %5, %8, %1;\n\t"
      "addc.u32 %2, %2, 0;\n\t"
      "mad.lo.cc.u32 %0, %6, %7, %0;\n\t"
      "madc.hi.cc.u32 %1, %6, %7, %1;\n\t"
      "addc.u32 %2, %2, 0;\n\t"
      "mad.lo.cc.u32 %1, %5, %9, %1;\n\t"
      "madc.hi.cc.u32 %2, %5, %9, %2;\n\t"
      "addc.u32 %3, 0, 0;\n\t"
      "mad.lo.cc.u32 %1, %6, %8, %1;\n\t"
      "madc.hi.cc.u32 %2, %6, %8, %2;\n\t"
      "addc.u32 %3, %3, 0;\n\t"
      "mad.lo.cc.u32 %2, %6, %9, %2;\n\t"
      "madc.hi.u32 %3, %6, %9, %3;"
      : "+r"(c2), "+r"(c3), "=&r"(c4), "=&r"(c5)
      : "r"(a.limb0), "r"(a.limb1), "r"(a.limb2), "r"(b.limb0), "r"(b.limb1), "r"(b.limb2));
  return int96{c3, c4, c5};
#else
  const uint64_t p02 = mw_mul_wide(a.limb0, b.limb2), p11 = mw_mul_wide(a.limb1, b.limb1),
                 p12 = mw_mul_wide(a.limb1, b.limb2), p20 = mw_mul_wide(a.limb2, b.limb0),
                 p21 = mw_mul_wide(a.limb2, b.limb1), p22 = mw_mul_wide(a.limb2, b.limb2);
  const uint64_t c2 = c2_from_below + MW_LO(p02) + MW_LO(p11) + MW_LO(p20);
  const uint64_t c3 = MW_HI(p02) + MW_HI(p11) + MW_HI(p20) + MW_LO(p12) + MW_LO(p21) + (c2 >> 32);
  const uint64_t c4 = MW_HI(p12) + MW_HI(p21) + MW_LO(p22) + (c3 >> 32);
  const uint64_t c5 = MW_HI(p22) + (c4 >> 32);
  return int96{mw_word(c3), mw_word(c4), mw_word(c5)};
#endif
}

// floor(a * b / 2^96) or one less: column 0 and the low halves of column 1
// are left out (together below 3 * 2^64, so the result falls short of the
// exact one by at most 1, and the product it stands for by less than
// 1 + 2^-30).
VK_HOST_DEVICE int96 mul96_high_approx(int96 a, int96 b) {
  const uint64_t p01 = mw_mul_wide(a.limb0, b.limb1), p10 = mw_mul_wide(a.limb1, b.limb0);
  return mw_high_columns(a, b, MW_HI(p01) + MW_HI(p10));
}

// floor(a * b / 2^96) or up to three less, two products fewer than
// mul96_high_approx: columns 0 and 1 are left out (below 2^64 + 2^97, so the
// result falls short of the product it stands for by less than 3 + 2^-32).
VK_HOST_DEVICE int96 mul96_high_coarse(int96 a, int96 b) { return mw_high_columns(a, b, 0); }

// a * b mod 2^96.
VK_HOST_DEVICE int96 mul96_low(int96 a, int96 b) {
#if defined(__CUDA_ARCH__)
  int96 r;
  asm("mul.lo.u32 %0, %3, %6;\n\t"
      "mul.hi.u32 %1, %3, %6;\n\t"
      "mul.hi.u32 %2, %3, %7;\n\t"
      "mad.lo.cc.u32 %1, %3, %7, %1;\n\t"
      "madc.hi.u32 %2, %4, %6, %2;\n\t"
      "mad.lo.cc.u32 %1, %4, %6, %1;\n\t"
      "addc.u32 %2, %2, 0;\n\t"
      "mad.lo.u32 %2, %3, %8, %2;\n\t"
      "mad.lo.u32 %2, %4, %7, %2;\n\t"
      "mad.lo.u32 %2, %5, %6, %2;"
      : "=&r"(r.limb0), "=&r"(r.limb1), "=&r"(r.limb2)
      : "r"(a.limb0), "r"(a.limb1), "r"(a.limb2), "r"(b.limb0), "r"(b.limb1), "r"(b.limb2));
  return r;
#else
  const uint64_t p00 = mw_mul_wide(a.limb0, b.limb0), p01 = mw_mul_wide(a.limb0, b.limb1),
                 p10 = mw_mul_wide(a.limb1, b.limb0);
  const uint64_t c1 = MW_HI(p00) + MW_LO(p01) + MW_LO(p10);
  const uint32_t c2 = static_cast<uint32_t>(MW_HI(p01) + MW_HI(p10) + (c1 >> 32)) + a.limb0 * b.limb2 +
                      a.limb1 * b.limb1 + a.limb2 * b.limb0;
  return int96{static_cast<uint32_t>(p00), static_cast<uint32_t>(c1), c2};
#endif
}

// a * b mod 2^128.
VK_HOST_DEVICE int128w mul96_low128(int96 a, int96 b) {
  const int192 p = mul96(a, b);  // the unused top columns fold away
  return int128w{p.limb0, p.limb1, p.limb2, p.limb3};
}

// a * m for a 32-bit m, 128 bits.
VK_HOST_DEVICE int128w mul96_by32(int96 a, uint32_t m) {
  const uint64_t p0 = mw_mul_wide(a.limb0, m);
  const uint64_t p1 = mw_mul_wide(a.limb1, m) + (p0 >> 32);
  const uint64_t p2 = mw_mul_wide(a.limb2, m) + (p1 >> 32);
  return int128w{static_cast<uint32_t>(p0), static_cast<uint32_t>(p1), static_cast<uint32_t>(p2),
                 static_cast<uint32_t>(p2 >> 32)};
}

// q^-1 mod 2^96 for odd q. Newton steps on one word, each doubling the
// correct low bits (3 to start with: q*q = 1 mod 8); then, with e = 1 - q*v a
// multiple of 2^32, v * (1 + e + e^2) is exact to 96 bits, as
// (1 - e)(1 + e + e^2) = 1 - e^3 and e^2 mod 2^96 is (e.limb1^2) * 2^64.
VK_HOST_DEVICE int96 inverse96_odd(int96 q) {
  uint32_t v = q.limb0;
  v *= 2u - q.limb0 * v;  // 6 bits
  v *= 2u - q.limb0 * v;  // 12
  v *= 2u - q.limb0 * v;  // 24
  v *= 2u - q.limb0 * v;  // 48
  uint32_t borrow;
  const int96 e = sub96(int96{1, 0, 0}, mul96_low(q, int96{v, 0, 0}), borrow);
  return mul96_low(int96{v, 0, 0}, int96{1, e.limb1, e.limb2 + e.limb1 * e.limb1});
}

// 1 when x = j*q for some j < 2^s, for odd q and 2^s * q <= 2^96 (s < 96):
// x * q^-1 mod 2^96 is j for such an x, and no other x gives a value below
// 2^s (one would be = j*q mod 2^96, and both are below 2^96). "Below 2^s" is
// read off the bit length, which needs no shift by s (s differs between
// threads, and SSE2 has no per-lane shift).
VK_HOST_DEVICE uint32_t divides_below(int96 x, int96 q, uint32_t s) {
  return bit_length96(mul96_low(x, inverse96_odd(q))) <= s;
}

#undef MW_LO
#undef MW_HI
