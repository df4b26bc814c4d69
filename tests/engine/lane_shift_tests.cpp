// The shifts by a per-thread count: the product forms that plain x86-64
// builds run (tested in every build, whichever form the build's kernels take)
// and the forms the build picks, general and short, against GMP's shifts over
// every count.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/tf_lane_shift.h"
#include "tf_gmp_util.h"

namespace {

// Random 96-bit values of every length, and the extremes.
std::vector<int96> sample_values() {
  std::mt19937_64 rng(96);
  std::vector<int96> xs = {int96{0, 0, 0}, int96{1, 0, 0}, int96{~0u, ~0u, ~0u}, int96{0, 0, 0x80000000u}};
  for (int bits = 1; bits <= 96; ++bits) {
    const uint32_t w[3] = {static_cast<uint32_t>(rng()), static_cast<uint32_t>(rng()), static_cast<uint32_t>(rng())};
    mpz x = mpz_from_words(w, 3);
    mpz_fdiv_r_2exp(x.get(), x.get(), static_cast<unsigned long>(bits));
    mpz_setbit(x.get(), static_cast<unsigned long>(bits - 1));
    xs.push_back(to_int96(x));
  }
  return xs;
}

TEST(LaneShift, PowersOfTwoForEveryCount) {
  for (uint32_t c = 0; c < 32; ++c) {
    mpz expected;
    mpz_ui_pow_ui(expected.get(), 2, c);
    EXPECT_EQ(lane_pow2(c), mpz_get_ui(expected.get())) << "c " << c;
  }
}

TEST(LaneShift, LeftShiftsEqualGmpForEveryCount) {
  for (const int96& x : sample_values()) {
    for (uint32_t s = 0; s < 96; ++s) {
      mpz expected;
      mpz_mul_2exp(expected.get(), to_mpz(x).get(), s);
      EXPECT_TRUE(to_mpz(shl96_to192_by_product(x, s)) == expected) << to_mpz(x).str() << " << " << s;
      EXPECT_TRUE(to_mpz(lane_shl96_to192(x, s)) == expected) << to_mpz(x).str() << " << " << s;
      mpz_fdiv_r_2exp(expected.get(), expected.get(), 96);
      EXPECT_TRUE(to_mpz(lane_shl96(x, s)) == expected) << to_mpz(x).str() << " << " << s << " mod 2^96";
    }
  }
}

TEST(LaneShift, RightShiftsEqualGmpForEveryCount) {
  for (const int96& x : sample_values()) {
    for (uint32_t s = 0; s < 96; ++s) {
      mpz expected;
      mpz_fdiv_q_2exp(expected.get(), to_mpz(x).get(), s);
      EXPECT_TRUE(to_mpz(shr96_by_product(x, s)) == expected) << to_mpz(x).str() << " >> " << s;
      EXPECT_TRUE(to_mpz(lane_shr96(x, s)) == expected) << to_mpz(x).str() << " >> " << s;
    }
  }
}

// The short forms: left by at most one whole word, right by less than one.
TEST(LaneShift, ShortShiftsEqualGmpForEveryCount) {
  for (const int96& x : sample_values()) {
    for (uint32_t s = 0; s <= 32; ++s) {
      mpz expected;
      mpz_mul_2exp(expected.get(), to_mpz(x).get(), s);
      mpz_fdiv_r_2exp(expected.get(), expected.get(), 96);
      EXPECT_TRUE(to_mpz(lane_shl96_upto32(x, s)) == expected) << to_mpz(x).str() << " << " << s << " mod 2^96";
      if (s == 32) continue;
      mpz_fdiv_q_2exp(expected.get(), to_mpz(x).get(), s);
      EXPECT_TRUE(to_mpz(lane_shr96_below32(x, s)) == expected) << to_mpz(x).str() << " >> " << s;
    }
  }
}

}  // namespace
