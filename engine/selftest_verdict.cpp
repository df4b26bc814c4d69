// The expected factor is formed in 32-bit words (the 32-bit builds have no
// 128-bit integer), then recast to 24-bit limbs for the 71-bit kernel, whose
// result words hold 24 bits each.
#include "engine/selftest_verdict.h"

#include <cstdio>

#include "app/mystuff.h"
#include "app/params.h"
#include "engine/kernel_id.h"
#include "engine/tf.h"

namespace {

// 2 * k * exponent + 1 as three words, most significant first, in the word
// width of the kernel's result buffer. Self-test factors lie below 2^96.
void expected_words(uint32_t exponent, uint64_t k, int kernel, uint32_t words[3]) {
  const uint64_t low = (k & 0xFFFFFFFFu) * exponent;
  const uint64_t high = (k >> 32) * exponent + (low >> 32);
  // (high:low32) * 2 + 1
  const uint32_t w0 = (static_cast<uint32_t>(low) << 1) | 1u;
  const uint32_t w1 = (static_cast<uint32_t>(high) << 1) | (static_cast<uint32_t>(low) >> 31);
  const uint32_t w2 = static_cast<uint32_t>(high >> 31);
  if (kernel == KERNEL_71BIT_MUL24) {
    words[0] = (w2 << 16 | w1 >> 16) & 0xFFFFFFu;  // bits 48..71
    words[1] = (w1 << 8 | w0 >> 24) & 0xFFFFFFu;   // bits 24..47
    words[2] = w0 & 0xFFFFFFu;                     // bits 0..23
  } else {
    words[0] = w2;
    words[1] = w1;
    words[2] = w0;
  }
}

}  // namespace

int selftest_verdict(const uint32_t* res, uint32_t exponent, uint64_t k_hint, int kernel, int mode) {
  const uint32_t count = res[0];
  if (count == 0) {
    std::printf("ERROR: selftest failed for %s%u\n", number_prefix, exponent);
    std::printf("  no factor found\n");
    return RET_SELFTEST_NO_FACTOR;
  }
  uint32_t expected[3];
  expected_words(exponent, k_hint, kernel, expected);
  const uint32_t shown = count < RES_MAX_FACTORS ? count : RES_MAX_FACTORS;
  uint32_t matches = 0;
  for (uint32_t i = 0; i < shown; ++i) {
    const uint32_t* f = res + 1 + 3 * i;
    if (f[0] == expected[0] && f[1] == expected[1] && f[2] == expected[2]) ++matches;
  }
  if (matches == 1) {
    if (mode == MODE_SELFTEST_FULL) std::printf("selftest for %s%u passed!\n", number_prefix, exponent);
    return RET_SELFTEST_PASSED;
  }
  std::printf("ERROR: selftest failed for %s%u!\n", number_prefix, exponent);
  std::printf("  expected result: %08X %08X %08X\n", expected[0], expected[1], expected[2]);
  for (uint32_t i = 0; i < shown; ++i) {
    const uint32_t* f = res + 1 + 3 * i;
    std::printf("  reported result: %08X %08X %08X\n", f[0], f[1], f[2]);
  }
  return RET_SELFTEST_WRONG_FACTOR;
}
