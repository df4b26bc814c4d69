// A kernel whose threads each do multiword arithmetic of their own: 96-bit
// add and subtract with carry chains, a three-word compare feeding selects,
// 32x32 high products, and a uniform loop of modular doublings with a
// branch-free conditional subtract. Its thread loop must vectorise; g++ 12
// manages that only for a body free of control flow, so words are plain
// scalars (a struct local stays in memory per lane) and selects are masks (a
// ?: beside the inner loop becomes a branch that stops the vectoriser).
#include "tests/device/multiword_kernel.h"

#include "device/launch.h"

// s = a + b, returns the carry out.
VK_DEVICE uint32_t add96(uint32_t& s0, uint32_t& s1, uint32_t& s2, uint32_t a0, uint32_t a1, uint32_t a2,
                         uint32_t b0, uint32_t b1, uint32_t b2) {
  s0 = a0 + b0;
  const uint32_t c0 = s0 < a0;
  s1 = a1 + b1 + c0;
  const uint32_t c1 = (s1 < a1) | ((s1 == a1) & c0);
  s2 = a2 + b2 + c1;
  return (s2 < a2) | ((s2 == a2) & c1);
}

// d = a - b modulo 2^96.
VK_DEVICE void sub96(uint32_t& d0, uint32_t& d1, uint32_t& d2, uint32_t a0, uint32_t a1, uint32_t a2,
                     uint32_t b0, uint32_t b1, uint32_t b2) {
  d0 = a0 - b0;
  const uint32_t borrow0 = a0 < b0;
  d1 = a1 - b1 - borrow0;
  const uint32_t borrow1 = (a1 < b1) | ((a1 == b1) & borrow0);
  d2 = a2 - b2 - borrow1;
}

// All ones when a >= b, else 0.
VK_DEVICE uint32_t ge96_mask(uint32_t a0, uint32_t a1, uint32_t a2, uint32_t b0, uint32_t b1, uint32_t b2) {
  return 0u - ((a2 > b2) | ((a2 == b2) & ((a1 > b1) | ((a1 == b1) & (a0 >= b0)))));
}

VK_DEVICE uint32_t select_mask(uint32_t mask, uint32_t if_set, uint32_t if_clear) {
  return (if_set & mask) | (if_clear & ~mask);
}

// Indices are size_t: a 32-bit index could wrap, which would hide the
// contiguous lanes from the vectoriser.
VK_KERNEL(multiword_kernel, const uint32_t* in, uint32_t* out, unsigned threads) {
  const size_t n = threads;
  const size_t base = size_t{VK_BLOCK_IDX} * VK_BLOCK_DIM;
  VK_THREADS(t) {
    const size_t i = base + t;
    const uint32_t a0 = in[i], a1 = in[n + i], a2 = in[2 * n + i];
    const uint32_t b0 = in[3 * n + i], b1 = in[4 * n + i], b2 = in[5 * n + i];

    uint32_t s0, s1, s2;
    const uint32_t carry = add96(s0, s1, s2, a0, a1, a2, b0, b1, b2);

    const uint32_t a_ge_b = ge96_mask(a0, a1, a2, b0, b1, b2);
    uint32_t ab0, ab1, ab2, ba0, ba1, ba2;
    sub96(ab0, ab1, ab2, a0, a1, a2, b0, b1, b2);
    sub96(ba0, ba1, ba2, b0, b1, b2, a0, a1, a2);

    // x < m < 2^95, so 2x fits 96 bits and one conditional subtract reduces it.
    const uint32_t m2 = (b2 & 0x3FFFFFFFu) | 0x40000000u;
    uint32_t x0 = a0, x1 = a1, x2 = a2 & 0x3FFFFFFFu;
    for (unsigned r = 0; r < MULTIWORD_DOUBLINGS; ++r) {
      add96(x0, x1, x2, x0, x1, x2, x0, x1, x2);
      uint32_t y0, y1, y2;
      sub96(y0, y1, y2, x0, x1, x2, b0, b1, m2);
      const uint32_t reduce = ge96_mask(x0, x1, x2, b0, b1, m2);
      x0 = select_mask(reduce, y0, x0);
      x1 = select_mask(reduce, y1, x1);
      x2 = select_mask(reduce, y2, x2);
    }

    out[i] = s0;
    out[n + i] = s1;
    out[2 * n + i] = s2;
    out[3 * n + i] = carry;
    out[4 * n + i] = select_mask(a_ge_b, ab0, ba0);
    out[5 * n + i] = select_mask(a_ge_b, ab1, ba1);
    out[6 * n + i] = select_mask(a_ge_b, ab2, ba2);
    out[7 * n + i] = select_mask(a_ge_b, a0, b0);
    out[8 * n + i] = select_mask(a_ge_b, a1, b1);
    out[9 * n + i] = select_mask(a_ge_b, a2, b2);
    out[10 * n + i] = vk_umulhi(a0, b0);
    out[11 * n + i] = vk_umulhi(a2, b1);
    out[12 * n + i] = x0;
    out[13 * n + i] = x1;
    out[14 * n + i] = x2;
  }
}

void run_multiword_kernel(const uint32_t* d_in, uint32_t* d_out, unsigned grid, unsigned block) {
  dev_launch(multiword_kernel, grid, block, 0, nullptr, d_in, d_out, grid * block);
}
