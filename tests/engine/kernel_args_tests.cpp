// Kernel arguments the host prepares: display names of the kernel ids, the
// preinit shiftcount and b, bit_max64, the conversions of k and of reported
// factors, all on the worked examples of the kernel interface.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/int_conversions.h"
#include "engine/kernel_id.h"
#include "engine/kernel_preinit.h"

namespace {

// Checks host-side helpers against fixed expected values, one test or group for each helper, with
// no kernel launched. Display names come straight from the id. compute_preinit splits an exponent
// into shiftcount and ln2b, and ln2b then goes to preinit_b192 and preinit_b144, which must return
// the single power 2^ln2b in 32-bit or 24-bit limbs. The remaining tests check bit_max64, the
// splitting of k into limbs and the joining of reported factor words.
TEST(KernelDisplayName, EveryIdAndOutOfRange) {
  const char* expected[] = {"UNKNOWN kernel",     "71bit_mul24",        "75bit_mul32",
                            "95bit_mul32",        "barrett76_mul32",    "barrett77_mul32",
                            "barrett79_mul32",    "barrett87_mul32",    "barrett88_mul32",
                            "barrett92_mul32",    "75bit_mul32_gs",     "95bit_mul32_gs",
                            "barrett76_mul32_gs", "barrett77_mul32_gs", "barrett79_mul32_gs",
                            "barrett87_mul32_gs", "barrett88_mul32_gs", "barrett92_mul32_gs"};
  for (int id = 0; id < 18; ++id) EXPECT_STREQ(kernel_display_name(id), expected[id]) << id;
  for (int id : {-1, 18, 1000}) EXPECT_STREQ(kernel_display_name(id), "UNKNOWN kernel") << id;
  // The loop above checks only numbers against names; these two tie the enum constants to the same
  // positions.
  EXPECT_EQ(KERNEL_BARRETT92_MUL32_GS, 17);
  EXPECT_EQ(KERNEL_BARRETT76_MUL32, 4);
}

struct preinit_case {
  uint32_t exp;
  int bit_min;
  int shiftcount;
  uint32_t ln2b;
  int word192;  // the one set word of b as int192, and its value
  uint32_t value192;
  int word144;  // -1: not checked (b does not fit int144)
  uint32_t value144;
};

class Preinit : public ::testing::TestWithParam<preinit_case> {};

// Worked row: 49635893 with bit_min 67 gives 49635893 >> 19 = 94. One more shift would give 47,
// below 67. So b = 2^94, which is bit 30 of 32-bit word 2 (94 - 64) and bit 22 of 24-bit word 3
// (94 - 72).
TEST_P(Preinit, ShiftcountAndB) {
  const preinit_case& c = GetParam();
  const kernel_preinit p = compute_preinit(c.exp, c.bit_min);
  EXPECT_EQ(p.shiftcount, c.shiftcount);
  EXPECT_EQ(p.ln2b, c.ln2b);
  EXPECT_EQ(c.exp >> p.shiftcount, p.ln2b);
  const int192 b = preinit_b192(p.ln2b);
  const uint32_t w[6] = {b.limb0, b.limb1, b.limb2, b.limb3, b.limb4, b.limb5};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(w[i], i == c.word192 ? c.value192 : 0u) << "int192 word " << i;
  if (c.word144 >= 0) {
    const int144 b24 = preinit_b144(p.ln2b);
    const uint32_t v[6] = {b24.limb0, b24.limb1, b24.limb2, b24.limb3, b24.limb4, b24.limb5};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(v[i], i == c.word144 ? c.value144 : 0u) << "int144 word " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, Preinit,
    ::testing::Values(preinit_case{49635893u, 1, 21, 23, 0, 1u << 23, 0, 1u << 23},
                      preinit_case{500953u, 1, 14, 30, 0, 1u << 30, 1, 1u << 6},
                      preinit_case{49635893u, 67, 19, 94, 2, 1u << 30, 3, 1u << 22},
                      preinit_case{50804297u, 64, 19, 96, 3, 1u, 4, 1u},
                      preinit_case{50804297u, 67, 19, 96, 3, 1u, 4, 1u},
                      preinit_case{500953u, 79, 12, 122, 3, 1u << 26, -1, 0},
                      preinit_case{3321928619u, 94, 25, 99, 3, 1u << 3, -1, 0}),
    [](const ::testing::TestParamInfo<preinit_case>& info) {
      // The name is built from exponent and bit_min, so no two rows may share that pair: gtest
      // needs unique names.
      return "exp_" + std::to_string(info.param.exp) + "_bit_min_" + std::to_string(info.param.bit_min);
    });

TEST(Preinit, BoundsOfLn2bForPrimeExponents) {
  for (uint32_t exp : {100003u, 49635893u, 3321928619u, 4294967291u}) {
    for (int bit_min = 1; bit_min <= 94; ++bit_min) {
      const kernel_preinit p = compute_preinit(exp, bit_min);
      // The shift stops at the last value not below max(bit_min, 20). Halving ln2b once more would
      // fall below that floor, hence the upper bound 2 * floor_ - 1. At bit_min 94 this is 187, so
      // 2^ln2b still fits in 192 bits.
      const int floor_ = bit_min > 20 ? bit_min : 20;
      EXPECT_GE(static_cast<int>(p.ln2b), floor_);
      EXPECT_LE(static_cast<int>(p.ln2b), 2 * floor_ - 1);
      EXPECT_EQ(exp >> p.shiftcount, p.ln2b);
    }
  }
}

// 7 is below the floor of 20 before any shift, so it is kept whole and the lower bound of the test
// above does not hold here.
TEST(Preinit, TinyExponentStopsAtShiftcountZero) {
  const kernel_preinit p = compute_preinit(7, 1);
  EXPECT_EQ(p.shiftcount, 0);
  EXPECT_EQ(p.ln2b, 7u);
}

// The result is the stage's upper bit less 64: 65 to 66 gives 2, 91 to 92 gives 28.
TEST(BitMax64, OneBitStages) {
  EXPECT_EQ(kernel_bit_max64(65), 2);
  EXPECT_EQ(kernel_bit_max64(91), 28);
}

TEST(Conversions, KToInt72AndInt96) {
  const uint64_t k = (1ull << 48) + (1ull << 24) + 5;
  const int72 k72 = k_to_int72(k);
  EXPECT_EQ(k72.limb0, 5u);
  EXPECT_EQ(k72.limb1, 1u);
  EXPECT_EQ(k72.limb2, 1u);
  const int96 k96 = k_to_int96(k);
  EXPECT_EQ(k96.limb0, (1u << 24) + 5);
  EXPECT_EQ(k96.limb1, 1u << 16);
  EXPECT_EQ(k96.limb2, 0u);
  // A 64-bit k fills two limbs of 24 bits and leaves 16 bits for the top one.
  const int72 top = k_to_int72(~0ull);
  EXPECT_EQ(top.limb0, 0xFFFFFFu);
  EXPECT_EQ(top.limb1, 0xFFFFFFu);
  EXPECT_EQ(top.limb2, 0xFFFFu);
}

TEST(Conversions, ReportedFactorToInt192) {
  // q = 180620316395899877719 = 2 * 1777608657747 * 50804297 + 1
  const int192 from32 = res32_to_int192(9, 3399238859u, 1816557911u);
  // Words go in most significant first. The 24-bit words must be repacked: the low 8 bits of
  // 4508524 (108) go above 4618583 in limb0, and its upper 16 bits (17611) become the bottom of
  // limb1.
  const int192 from24 = res24_to_int192(641692, 4508524, 4618583);
  for (const int192& v : {from32, from24}) {
    EXPECT_EQ(v.limb0, 1816557911u);
    EXPECT_EQ(v.limb1, 3399238859u);
    EXPECT_EQ(v.limb2, 9u);
    EXPECT_EQ(v.limb3 | v.limb4 | v.limb5, 0u);
  }
}

}  // namespace
