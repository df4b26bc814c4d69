// Carry-chain leaves of the powering steps: the quotient's high product, the
// remainder's low product taken from x, and the conditional subtraction. On
// the GPU each is inline PTX, one carry chain per statement, which ptxas
// turns into wide multiply-adds with carry flags; on the host each is the
// plain form of tf_arith.h, which vectorises. Both forms give the same value
// for every input. The PTX texts are macros that the host sees too, so that
// the tests run the very same text through a PTX interpreter.
#pragma once

#include <cstdint>

#include "device/kernel.h"
#include "engine/int_types.h"
#include "engine/tf_arith.h"

// ---- the PTX texts ----

// The high products take %0..%2 = words 3..5 of a * b (out), %3..%5 = a and
// %6..%8 = b, with column 2's low word in c2, a register of the statement
// (only its carries count). Once a0*b2 is in column 2, the rest of the
// products a_i*b_j with i+j >= 2 are added one 64-bit partial product at a
// time, each carry caught in the word above; the total stays below 2^192, so
// the last carry out is never set.
#define STEP_PTX_HIGH_COLUMNS_REST \
  "mad.lo.cc.u32 c2, %4, %7, c2;\n\t" \
  "madc.hi.cc.u32 %0, %4, %7, %0;\n\t" \
  "addc.u32 %1, %1, 0;\n\t" \
  "mad.lo.cc.u32 c2, %5, %6, c2;\n\t" \
  "madc.hi.cc.u32 %0, %5, %6, %0;\n\t" \
  "addc.u32 %1, %1, 0;\n\t" \
  "mad.lo.cc.u32 %0, %4, %8, %0;\n\t" \
  "madc.hi.cc.u32 %1, %4, %8, %1;\n\t" \
  "addc.u32 %2, 0, 0;\n\t" \
  "mad.lo.cc.u32 %0, %5, %7, %0;\n\t" \
  "madc.hi.cc.u32 %1, %5, %7, %1;\n\t" \
  "addc.u32 %2, %2, 0;\n\t" \
  "mad.lo.cc.u32 %1, %5, %8, %1;\n\t" \
  "madc.hi.u32 %2, %5, %8, %2;\n\t"

// mul96_high_approx: column 2 starts with the high halves of a0*b1 and
// a1*b0, all that is kept of columns 0 and 1, then a0*b2.
#define STEP_PTX_HIGH_APPROX_START \
  "{\n\t.reg .u32 c2;\n\t" \
  "mul.hi.u32 c2, %3, %7;\n\t" \
  "mad.hi.cc.u32 c2, %4, %6, c2;\n\t" \
  "addc.u32 %0, 0, 0;\n\t" \
  "mad.lo.cc.u32 c2, %3, %8, c2;\n\t" \
  "madc.hi.cc.u32 %0, %3, %8, %0;\n\t" \
  "addc.u32 %1, 0, 0;\n\t" STEP_PTX_HIGH_COLUMNS_REST
#define STEP_PTX_MUL96_HIGH_APPROX STEP_PTX_HIGH_APPROX_START "}"

// mul96_high_coarse: column 2 starts with a0*b2 alone.
#define STEP_PTX_MUL96_HIGH_COARSE \
  "{\n\t.reg .u32 c2;\n\t" \
  "mul.lo.u32 c2, %3, %8;\n\t" \
  "mul.hi.u32 %0, %3, %8;\n\t" \
  "mov.u32 %1, 0;\n\t" STEP_PTX_HIGH_COLUMNS_REST "}"

// mul96_high_approx plus b times %9, a top bit of a (0 or 1) at 2^96: the
// products of the bit are single words; the sum counts mod 2^96.
#define STEP_PTX_MUL97_HIGH_APPROX \
  STEP_PTX_HIGH_APPROX_START \
  "mad.lo.cc.u32 %0, %9, %6, %0;\n\t" \
  "madc.lo.cc.u32 %1, %9, %7, %1;\n\t" \
  "madc.lo.u32 %2, %9, %8, %2;\n\t}"

// %0..%2 = 2^96 - %3..%5 (mod 2^96).
#define STEP_PTX_NEG96 \
  "sub.cc.u32 %0, 0, %3;\n\t" \
  "subc.cc.u32 %1, 0, %4;\n\t" \
  "subc.u32 %2, 0, %5;"

// %0..%2 = x + a * n mod 2^96 for x = %3..%5, a = %6..%8, n = %9..%11: the
// products added straight into x, word 2 only mod 2^32 (its carries out
// are dropped).
#define STEP_PTX_MAD96_LOW \
  "mad.lo.cc.u32 %0, %6, %9, %3;\n\t" \
  "madc.hi.cc.u32 %1, %6, %9, %4;\n\t" \
  "addc.u32 %2, %5, 0;\n\t" \
  "mad.lo.cc.u32 %1, %6, %10, %1;\n\t" \
  "madc.hi.u32 %2, %6, %10, %2;\n\t" \
  "mad.lo.cc.u32 %1, %7, %9, %1;\n\t" \
  "madc.hi.u32 %2, %7, %9, %2;\n\t" \
  "mad.lo.u32 %2, %6, %11, %2;\n\t" \
  "mad.lo.u32 %2, %7, %10, %2;\n\t" \
  "mad.lo.u32 %2, %8, %9, %2;"

// %0..%3 = 2^128 - %4..%6 (mod 2^128).
#define STEP_PTX_NEG128 \
  "sub.cc.u32 %0, 0, %4;\n\t" \
  "subc.cc.u32 %1, 0, %5;\n\t" \
  "subc.cc.u32 %2, 0, %6;\n\t" \
  "subc.u32 %3, 0, 0;"

// %0..%3 = x + a * n mod 2^128 for x = %4..%7, a = %8..%10, n = %11..%14,
// as STEP_PTX_MAD96_LOW one word wider.
#define STEP_PTX_MAD128_LOW \
  "mad.lo.cc.u32 %0, %8, %11, %4;\n\t" \
  "madc.hi.cc.u32 %1, %8, %11, %5;\n\t" \
  "addc.cc.u32 %2, %6, 0;\n\t" \
  "addc.u32 %3, %7, 0;\n\t" \
  "mad.lo.cc.u32 %1, %8, %12, %1;\n\t" \
  "madc.hi.cc.u32 %2, %8, %12, %2;\n\t" \
  "addc.u32 %3, %3, 0;\n\t" \
  "mad.lo.cc.u32 %1, %9, %11, %1;\n\t" \
  "madc.hi.cc.u32 %2, %9, %11, %2;\n\t" \
  "addc.u32 %3, %3, 0;\n\t" \
  "mad.lo.cc.u32 %2, %8, %13, %2;\n\t" \
  "madc.hi.u32 %3, %8, %13, %3;\n\t" \
  "mad.lo.cc.u32 %2, %9, %12, %2;\n\t" \
  "madc.hi.u32 %3, %9, %12, %3;\n\t" \
  "mad.lo.cc.u32 %2, %10, %11, %2;\n\t" \
  "madc.hi.u32 %3, %10, %11, %3;\n\t" \
  "mad.lo.u32 %3, %8, %14, %3;\n\t" \
  "mad.lo.u32 %3, %9, %13, %3;\n\t" \
  "mad.lo.u32 %3, %10, %12, %3;"

// %0..%3 = r - m mod 2^128 for r = %5..%8, m = %9..%12, and %4 = all ones
// when r < m, else 0.
#define STEP_PTX_SUB128_MASK \
  "sub.cc.u32 %0, %5, %9;\n\t" \
  "subc.cc.u32 %1, %6, %10;\n\t" \
  "subc.cc.u32 %2, %7, %11;\n\t" \
  "subc.cc.u32 %3, %8, %12;\n\t" \
  "subc.u32 %4, 0, 0;"

// %0..%2 = r - q mod 2^96 for r = %4..%6, q = %7..%9, and %3 = all ones
// when r < q (the borrow out), else 0.
#define STEP_PTX_SUB96_MASK \
  "sub.cc.u32 %0, %4, %7;\n\t" \
  "subc.cc.u32 %1, %5, %8;\n\t" \
  "subc.cc.u32 %2, %6, %9;\n\t" \
  "subc.u32 %3, 0, 0;"

// ---- the leaves ----

// mask (all ones or zero) ? a : b, one three-input logic operation.
VK_HOST_DEVICE uint32_t select_by_mask(uint32_t mask, uint32_t a, uint32_t b) { return (a & mask) | (b & ~mask); }

// The operands of a high product r of a and b.
#define STEP_HIGH_PRODUCT_OPERANDS(r, a, b)                                                               \
  "=&r"(r.limb0), "=&r"(r.limb1), "=&r"(r.limb2)                                                          \
      : "r"(a.limb0), "r"(a.limb1), "r"(a.limb2), "r"(b.limb0), "r"(b.limb1), "r"(b.limb2)

// mul96_high_approx(a, b): floor(a * b / 2^96) or one less.
VK_HOST_DEVICE int96 step_mul96_high_approx(int96 a, int96 b) {
#if defined(__CUDA_ARCH__)
  int96 r;
  asm(STEP_PTX_MUL96_HIGH_APPROX : STEP_HIGH_PRODUCT_OPERANDS(r, a, b));
  return r;
#else
  return mul96_high_approx(a, b);
#endif
}

// mul96_high_coarse(a, b): floor(a * b / 2^96) or up to three less.
VK_HOST_DEVICE int96 step_mul96_high_coarse(int96 a, int96 b) {
#if defined(__CUDA_ARCH__)
  int96 r;
  asm(STEP_PTX_MUL96_HIGH_COARSE : STEP_HIGH_PRODUCT_OPERANDS(r, a, b));
  return r;
#else
  return mul96_high_coarse(a, b);
#endif
}

// x - a * b mod 2^96. On the GPU x + a * (2^96 - b); the negation of b is
// the same in every step, so it leaves the loop.
VK_HOST_DEVICE int96 step_sub_mul96_low(int96 x, int96 a, int96 b) {
#if defined(__CUDA_ARCH__)
  int96 n, r;
  asm(STEP_PTX_NEG96
      : "=&r"(n.limb0), "=&r"(n.limb1), "=&r"(n.limb2)
      : "r"(b.limb0), "r"(b.limb1), "r"(b.limb2));
  asm(STEP_PTX_MAD96_LOW
      : "=&r"(r.limb0), "=&r"(r.limb1), "=&r"(r.limb2)
      : "r"(x.limb0), "r"(x.limb1), "r"(x.limb2), "r"(a.limb0), "r"(a.limb1), "r"(a.limb2), "r"(n.limb0),
        "r"(n.limb1), "r"(n.limb2));
  return r;
#else
  uint32_t borrow;
  return sub96(x, mul96_low(a, b), borrow);
#endif
}

// csub96(r, q): r >= q ? r - q : r. On the GPU the borrow chain ends in a
// mask, and each word is one three-input logic operation.
VK_HOST_DEVICE int96 step_csub96(int96 r, int96 q) {
#if defined(__CUDA_ARCH__)
  int96 d;
  uint32_t keep;
  asm(STEP_PTX_SUB96_MASK
      : "=&r"(d.limb0), "=&r"(d.limb1), "=&r"(d.limb2), "=&r"(keep)
      : "r"(r.limb0), "r"(r.limb1), "r"(r.limb2), "r"(q.limb0), "r"(q.limb1), "r"(q.limb2));
  return int96{select_by_mask(keep, r.limb0, d.limb0), select_by_mask(keep, r.limb1, d.limb1),
               select_by_mask(keep, r.limb2, d.limb2)};
#else
  return csub96(r, q);
#endif
}

// add96(mul96_high_approx(a, b), top ? b : 0) for a top bit (0 or 1) of a
// 97-bit a: floor(a * b / 2^96) or one less, mod 2^96.
VK_HOST_DEVICE int96 step_mul97_high_approx(int96 a, uint32_t top, int96 b) {
#if defined(__CUDA_ARCH__)
  int96 r;
  asm(STEP_PTX_MUL97_HIGH_APPROX : STEP_HIGH_PRODUCT_OPERANDS(r, a, b), "r"(top));
  return r;
#else
  return add96(mul96_high_approx(a, b), select96(top, b, int96{0, 0, 0}));
#endif
}

// x - a * b mod 2^128. On the GPU x + a * (2^128 - b), as step_sub_mul96_low.
VK_HOST_DEVICE int128w step_sub_mul96_low128(int128w x, int96 a, int96 b) {
#if defined(__CUDA_ARCH__)
  int128w n, r;
  asm(STEP_PTX_NEG128
      : "=&r"(n.limb0), "=&r"(n.limb1), "=&r"(n.limb2), "=&r"(n.limb3)
      : "r"(b.limb0), "r"(b.limb1), "r"(b.limb2));
  asm(STEP_PTX_MAD128_LOW
      : "=&r"(r.limb0), "=&r"(r.limb1), "=&r"(r.limb2), "=&r"(r.limb3)
      : "r"(x.limb0), "r"(x.limb1), "r"(x.limb2), "r"(x.limb3), "r"(a.limb0), "r"(a.limb1), "r"(a.limb2),
        "r"(n.limb0), "r"(n.limb1), "r"(n.limb2), "r"(n.limb3));
  return r;
#else
  uint32_t borrow;
  return sub128(x, mul96_low128(a, b), borrow);
#endif
}

// r >= m ? r - m : r on 128 bits, as step_csub96.
VK_HOST_DEVICE int128w step_csub128(int128w r, int128w m) {
  int128w d;
#if defined(__CUDA_ARCH__)
  uint32_t keep;
  asm(STEP_PTX_SUB128_MASK
      : "=&r"(d.limb0), "=&r"(d.limb1), "=&r"(d.limb2), "=&r"(d.limb3), "=&r"(keep)
      : "r"(r.limb0), "r"(r.limb1), "r"(r.limb2), "r"(r.limb3), "r"(m.limb0), "r"(m.limb1), "r"(m.limb2),
        "r"(m.limb3));
  return int128w{select_by_mask(keep, r.limb0, d.limb0), select_by_mask(keep, r.limb1, d.limb1),
                 select_by_mask(keep, r.limb2, d.limb2), select_by_mask(keep, r.limb3, d.limb3)};
#else
  uint32_t borrow;
  d = sub128(r, m, borrow);
  const int96 low = select96(borrow, int96{r.limb0, r.limb1, r.limb2}, int96{d.limb0, d.limb1, d.limb2});
  return int128w{low.limb0, low.limb1, low.limb2, select32(borrow, r.limb3, d.limb3)};
#endif
}
