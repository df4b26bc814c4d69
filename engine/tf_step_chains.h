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
  "madc.hi.u32 %2, %5, %8, %2;\n\t}"

// mul96_high_approx: column 2 starts with the high halves of a0*b1 and
// a1*b0, all that is kept of columns 0 and 1, then a0*b2.
#define STEP_PTX_MUL96_HIGH_APPROX \
  "{\n\t.reg .u32 c2;\n\t" \
  "mul.hi.u32 c2, %3, %7;\n\t" \
  "mad.hi.cc.u32 c2, %4, %6, c2;\n\t" \
  "addc.u32 %0, 0, 0;\n\t" \
  "mad.lo.cc.u32 c2, %3, %8, c2;\n\t" \
  "madc.hi.cc.u32 %0, %3, %8, %0;\n\t" \
  "addc.u32 %1, 0, 0;\n\t" STEP_PTX_HIGH_COLUMNS_REST

// mul96_high_coarse: column 2 starts with a0*b2 alone.
#define STEP_PTX_MUL96_HIGH_COARSE \
  "{\n\t.reg .u32 c2;\n\t" \
  "mul.lo.u32 c2, %3, %8;\n\t" \
  "mul.hi.u32 %0, %3, %8;\n\t" \
  "mov.u32 %1, 0;\n\t" STEP_PTX_HIGH_COLUMNS_REST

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

// %0..%2 = r - q mod 2^96 for r = %4..%6, q = %7..%9, and %3 = all ones
// when r < q (the borrow out), else 0.
#define STEP_PTX_SUB96_MASK \
  "sub.cc.u32 %0, %4, %7;\n\t" \
  "subc.cc.u32 %1, %5, %8;\n\t" \
  "subc.cc.u32 %2, %6, %9;\n\t" \
  "subc.u32 %3, 0, 0;"

// ---- the leaves ----

// mul96_high_approx(a, b): floor(a * b / 2^96) or one less.
VK_HOST_DEVICE int96 step_mul96_high_approx(int96 a, int96 b) {
#if defined(__CUDA_ARCH__)
  int96 r;
  asm(STEP_PTX_MUL96_HIGH_APPROX
      : "=&r"(r.limb0), "=&r"(r.limb1), "=&r"(r.limb2)
      : "r"(a.limb0), "r"(a.limb1), "r"(a.limb2), "r"(b.limb0), "r"(b.limb1), "r"(b.limb2));
  return r;
#else
  return mul96_high_approx(a, b);
#endif
}

// mul96_high_coarse(a, b): floor(a * b / 2^96) or up to three less.
VK_HOST_DEVICE int96 step_mul96_high_coarse(int96 a, int96 b) {
#if defined(__CUDA_ARCH__)
  int96 r;
  asm(STEP_PTX_MUL96_HIGH_COARSE
      : "=&r"(r.limb0), "=&r"(r.limb1), "=&r"(r.limb2)
      : "r"(a.limb0), "r"(a.limb1), "r"(a.limb2), "r"(b.limb0), "r"(b.limb1), "r"(b.limb2));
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
  return int96{(r.limb0 & keep) | (d.limb0 & ~keep), (r.limb1 & keep) | (d.limb1 & ~keep),
               (r.limb2 & keep) | (d.limb2 & ~keep)};
#else
  return csub96(r, q);
#endif
}
