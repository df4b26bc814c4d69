// Preinit of shiftcount and b: shiftcount starts one below the exponent's bit
// length and moves down until the top bits exp >> shiftcount reach 20 and
// bit_min (or shiftcount reaches 0).
#include "engine/kernel_preinit.h"

kernel_preinit compute_preinit(uint32_t exp, int bit_min) {
  int n = 0;
  if (exp > 1) {
    do {
      ++n;
    } while ((uint64_t{1} << n) < exp);
  }
  kernel_preinit p{n - 1, 1};
  // An exponent below 20 or below bit_min (never a valid assignment) ends at
  // shiftcount 0 with ln2b = exp instead of shifting past bit 0.
  while ((p.ln2b < 20 || static_cast<int64_t>(p.ln2b) < bit_min) && p.shiftcount > 0) {
    --p.shiftcount;
    p.ln2b = 2 * p.ln2b + ((exp >> p.shiftcount) & 1);
  }
  return p;
}

int192 preinit_b192(uint32_t ln2b) {
  uint32_t w[6] = {0, 0, 0, 0, 0, 0};
  if (ln2b < 192) w[ln2b / 32] = 1u << (ln2b % 32);
  return int192{w[0], w[1], w[2], w[3], w[4], w[5]};
}

int144 preinit_b144(uint32_t ln2b) {
  uint32_t w[6] = {0, 0, 0, 0, 0, 0};
  if (ln2b < 144) w[ln2b / 24] = 1u << (ln2b % 24);
  return int144{w[0], w[1], w[2], w[3], w[4], w[5]};
}
