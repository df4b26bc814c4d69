// The nine CPU-sieve kernels launched through the device layer on crafted k
// tables: known factors (Mersenne or Wagstaff, by the build) are reported by
// every kernel whose stage limits allow the factor's bit level, and exactly
// the candidates GMP finds to be factors are reported; twelve factors in one
// launch count 12 and fill the ten slots; block order does not matter.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "app/params.h"
#include "device/host/host_launch.h"
#include "device/runtime.h"
#include "engine/int_conversions.h"
#include "engine/kernel_id.h"
#include "engine/kernel_preinit.h"
#include "engine/tf_72bit_core.h"
#include "engine/tf_kernel_launch.h"
#include "tf_gmp_util.h"

namespace {

struct known_factor {
  uint32_t exponent;
  int bit_min;
  uint64_t k;
};

#ifdef WAGSTAFF
// Factors of (2^p + 1)/3.
const known_factor known_factors[] = {
    {9119023u, 61, 127432480740ull},          {8838391u, 69, 54532772882024ull},
    {8986573u, 70, 130794482529660ull},       {8291839u, 74, 2007968985640827ull},
    {8334617u, 74, 2031542075750565ull},      {9189623u, 74, 1852203981465060ull},
    {8115403u, 85, 4456920670191405432ull},   {9003227u, 86, 6728051548627937700ull},
    {8955971u, 87, 16041187235098685160ull},  {6100483u, 25, 3ull},
    {6050381u, 23, 1ull},                     {8111759u, 87, 16907949315317640544ull},
    {9151523u, 87, 16089953733123135060ull},
};
#else
// Factors of 2^p - 1.
const known_factor known_factors[] = {
    {49635893u, 67, 2822192209735ull},        {51375383u, 69, 6940180143997ull},
    {47644171u, 70, 24735972078953ull},       {51038681u, 71, 40470748619263ull},
    {53076719u, 73, 120985819416700ull},      {53123843u, 74, 341136139967028ull},
    {3321928703u, 90, 216815004777177520ull}, {3321931973u, 92, 1239904465059470560ull},
    {3321928619u, 94, 5842180456452690237ull}, {50804297u, 67, 1777608657747ull},
    {51612269u, 90, 17856408109488433059ull}, {100043u, 17, 1ull},
    {500953u, 79, 895189023449202923ull},
};
#endif

// The stage limits under which each kernel may run a one-bit stage at bit_min.
struct kernel_entry {
  int id;
  int bit_min_lo, bit_min_hi;
};

const kernel_entry cpu_sieve_kernels[] = {
    {KERNEL_71BIT_MUL24, 0, 70},      {KERNEL_75BIT_MUL32, 0, 74},      {KERNEL_95BIT_MUL32, 0, 94},
    {KERNEL_BARRETT76_MUL32, 64, 75}, {KERNEL_BARRETT77_MUL32, 64, 76}, {KERNEL_BARRETT79_MUL32, 64, 78},
    {KERNEL_BARRETT87_MUL32, 65, 86}, {KERNEL_BARRETT88_MUL32, 65, 87}, {KERNEL_BARRETT92_MUL32, 65, 91},
};

// Device buffers for one launch of `grid` blocks.
class KernelLaunch : public ::testing::Test {
 protected:
  static constexpr unsigned GRID = 4;
  static constexpr unsigned ENTRIES = GRID * THREADS_PER_BLOCK;

  void SetUp() override {
    ASSERT_EQ(dev_malloc(reinterpret_cast<void**>(&d_ktab_), ENTRIES * sizeof(uint32_t)), DEV_SUCCESS);
    ASSERT_EQ(dev_malloc(reinterpret_cast<void**>(&d_RES_), 32 * sizeof(uint32_t)), DEV_SUCCESS);
  }
  void TearDown() override {
    dev_free(d_ktab_);
    dev_free(d_RES_);
  }

  // Runs kernel `id` on k = k_base + tab[i] * NUM_CLASSES, returns RES.
  std::vector<uint32_t> run(int id, uint32_t exp, int bit_min, const mpz& k_base, const std::vector<uint32_t>& tab) {
    std::vector<uint32_t> res(32, 0);
    EXPECT_EQ(tab.size(), ENTRIES);
    dev_memcpy(d_ktab_, tab.data(), ENTRIES * sizeof(uint32_t), DEV_MEMCPY_HOST_TO_DEVICE);
    dev_memset(d_RES_, 0, 32 * sizeof(uint32_t));
    const kernel_preinit pre = compute_preinit(exp, bit_min);
    const int192 b = preinit_b192(pre.ln2b);
    const int96 k = to_int96(k_base);
    const int bm64 = kernel_bit_max64(bit_min);
    dev_stream_t s = nullptr;
    switch (id) {
      case KERNEL_71BIT_MUL24:
        launch_velkor_71(GRID, s, exp, to_int72(k_base), d_ktab_, pre.shiftcount, preinit_b144(pre.ln2b), d_RES_);
        break;
      case KERNEL_75BIT_MUL32: launch_velkor_75(GRID, s, exp, k, d_ktab_, pre.shiftcount, b, d_RES_); break;
      case KERNEL_95BIT_MUL32: launch_velkor_95(GRID, s, exp, k, d_ktab_, pre.shiftcount, b, d_RES_); break;
      case KERNEL_BARRETT76_MUL32: launch_velkor_barrett76(GRID, s, exp, k, d_ktab_, pre.shiftcount, b, d_RES_); break;
      case KERNEL_BARRETT77_MUL32: launch_velkor_barrett77(GRID, s, exp, k, d_ktab_, pre.shiftcount, b, d_RES_); break;
      case KERNEL_BARRETT79_MUL32: launch_velkor_barrett79(GRID, s, exp, k, d_ktab_, pre.shiftcount, b, d_RES_); break;
      case KERNEL_BARRETT87_MUL32:
        launch_velkor_barrett87(GRID, s, exp, k, d_ktab_, pre.shiftcount, b, d_RES_, bm64);
        break;
      case KERNEL_BARRETT88_MUL32:
        launch_velkor_barrett88(GRID, s, exp, k, d_ktab_, pre.shiftcount, b, d_RES_, bm64);
        break;
      case KERNEL_BARRETT92_MUL32:
        launch_velkor_barrett92(GRID, s, exp, k, d_ktab_, pre.shiftcount, b, d_RES_, bm64);
        break;
      default: ADD_FAILURE() << "no such kernel " << id;
    }
    EXPECT_EQ(dev_synchronize(), DEV_SUCCESS);
    EXPECT_EQ(dev_get_last_error(), DEV_SUCCESS);
    dev_memcpy(res.data(), d_RES_, 32 * sizeof(uint32_t), DEV_MEMCPY_DEVICE_TO_HOST);
    return res;
  }

  // The factors in RES as decimal strings (24-bit words for the 71-bit kernel).
  static std::multiset<std::string> reported(int id, const std::vector<uint32_t>& res) {
    std::multiset<std::string> out;
    const uint32_t n = std::min<uint32_t>(res[0], RES_MAX_FACTORS);
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t h = res[1 + 3 * i], m = res[2 + 3 * i], l = res[3 + 3 * i];
      const int192 q = id == KERNEL_71BIT_MUL24 ? res24_to_int192(h, m, l) : res32_to_int192(h, m, l);
      out.insert(to_mpz(q).str());
    }
    return out;
  }

  static bool is_factor(uint32_t exp, const mpz& q) {
    const mpz r = pow2_mod(exp, q);
#ifdef WAGSTAFF
    mpz qm1;
    mpz_sub_ui(qm1.get(), q.get(), 1);
    return r == qm1;
#else
    return mpz_cmp_ui(r.get(), 1) == 0;
#endif
  }

  uint32_t* d_ktab_ = nullptr;
  uint32_t* d_RES_ = nullptr;
};

// A table around the known factor: the factor's own entry among its class
// neighbours, and exactly the entries GMP calls factors reported.
TEST_F(KernelLaunch, KnownFactorsFoundByEveryAllowedKernel) {
  int launches = 0;
  for (const known_factor& f : known_factors) {
    const mpz k = mpz_from_u64(f.k);
    // Place the factor at table entry `at` (or at its class's first k).
    const uint64_t steps_below = std::min<uint64_t>(f.k / NUM_CLASSES, 300);
    mpz k_base;
    mpz_sub_ui(k_base.get(), k.get(), 0);
    mpz_sub(k_base.get(), k.get(), mpz_from_u64(steps_below * NUM_CLASSES).get());
    std::vector<uint32_t> tab(ENTRIES);
    for (unsigned i = 0; i < ENTRIES; ++i) tab[i] = (i * 7) % 600;  // repeats and order do not matter
    tab[513] = static_cast<uint32_t>(steps_below);
    std::multiset<std::string> expected;
    for (unsigned i = 0; i < ENTRIES; ++i) {
      mpz ki;
      mpz_add(ki.get(), k_base.get(), mpz_from_u64(static_cast<uint64_t>(tab[i]) * NUM_CLASSES).get());
      if (mpz_sgn(ki.get()) == 0) continue;
      const mpz q = candidate_of(ki, f.exponent);
      if (is_factor(f.exponent, q)) expected.insert(q.str());
    }
    const std::string q_known = candidate_of(k, f.exponent).str();
    ASSERT_TRUE(expected.count(q_known) >= 1) << "table row is not a factor: " << q_known;
    ASSERT_LE(expected.size(), RES_MAX_FACTORS);
    for (const kernel_entry& kernel : cpu_sieve_kernels) {
      if (f.bit_min < kernel.bit_min_lo || f.bit_min > kernel.bit_min_hi) continue;
      const std::vector<uint32_t> res = run(kernel.id, f.exponent, f.bit_min, k_base, tab);
      ++launches;
      EXPECT_EQ(res[0], expected.size()) << kernel_display_name(kernel.id) << " p " << f.exponent;
      EXPECT_EQ(reported(kernel.id, res), expected) << kernel_display_name(kernel.id) << " p " << f.exponent;
    }
  }
  EXPECT_GE(launches, 40);
}

// Twelve reports in one launch: RES word 0 counts all of them, ten are stored.
TEST_F(KernelLaunch, TwelveFactorsCountTwelveAndFillTenSlots) {
  const known_factor& f = known_factors[1];
  const mpz k = mpz_from_u64(f.k);
  const uint32_t m = 1000;  // the factor's table entry; k_base lies m classes below
  mpz k_base = mpz_from_u64(f.k - uint64_t{m} * NUM_CLASSES);
  const std::string q_known = candidate_of(k, f.exponent).str();
  for (int id : {KERNEL_75BIT_MUL32, KERNEL_BARRETT76_MUL32, KERNEL_95BIT_MUL32}) {
    if (f.bit_min > 74 && id == KERNEL_75BIT_MUL32) continue;
    std::vector<uint32_t> tab(ENTRIES, m + 1);  // m+1: not a factor (checked below)
    for (unsigned i = 0; i < 12; ++i) tab[(i * 83) % ENTRIES] = m;  // spread over the blocks
    mpz other;
    mpz_add_ui(other.get(), k.get(), NUM_CLASSES);
    ASSERT_FALSE(is_factor(f.exponent, candidate_of(other, f.exponent)));
    const std::vector<uint32_t> res = run(id, f.exponent, f.bit_min, k_base, tab);
    EXPECT_EQ(res[0], 12u) << kernel_display_name(id);
    const std::multiset<std::string> got = reported(id, res);
    EXPECT_EQ(got.size(), 10u);
    EXPECT_EQ(got.count(q_known), 10u);
  }
}

// Shuffled block order on one worker gives the same reports.
TEST_F(KernelLaunch, BlockOrderDoesNotMatter) {
  const known_factor& f = known_factors[0];
  const mpz k = mpz_from_u64(f.k);
  const uint32_t m = 1000;
  mpz k_base = mpz_from_u64(f.k - uint64_t{m} * NUM_CLASSES);
  std::vector<uint32_t> tab(ENTRIES);
  for (unsigned i = 0; i < ENTRIES; ++i) tab[i] = m - 500 + i;
  tab[ENTRIES - 1] = m;
  tab[3] = m;
  const std::vector<uint32_t> normal = run(KERNEL_75BIT_MUL32, f.exponent, f.bit_min, k_base, tab);
  host_set_debug_order(true);
  const std::vector<uint32_t> shuffled = run(KERNEL_75BIT_MUL32, f.exponent, f.bit_min, k_base, tab);
  host_set_debug_order(false);
  EXPECT_GE(normal[0], 2u);
  EXPECT_EQ(normal[0], shuffled[0]);
  EXPECT_EQ(reported(KERNEL_75BIT_MUL32, normal), reported(KERNEL_75BIT_MUL32, shuffled));
}

// The mul32 kernels in their GPU-sieve form: bit i of the bit array stands
// for k = k_base + i * NUM_CLASSES; every set bit whose q GMP calls a factor
// is reported, the known factor among them.
TEST_F(KernelLaunch, GpuSieveFormsReportTheFactorsOfSetBits) {
  constexpr uint32_t bits_to_process = 2048, blocks = 3, bits = bits_to_process * blocks;
  uint32_t* d_bits = nullptr;
  ASSERT_EQ(dev_malloc(reinterpret_cast<void**>(&d_bits), bits / 8), DEV_SUCCESS);
  int launches = 0;
  for (const known_factor& f : known_factors) {
    const uint32_t at = 4321;  // the factor's bit, in the third block
    if (f.k < uint64_t{at} * NUM_CLASSES) continue;
    const mpz k_base = mpz_from_u64(f.k - uint64_t{at} * NUM_CLASSES);
    std::vector<uint32_t> words(bits / 32, 0);
    for (uint32_t i = 0; i < bits; i += 5) words[i / 32] |= 1u << (i % 32);
    words[at / 32] |= 1u << (at % 32);
    std::multiset<std::string> expected;
    for (uint32_t i = 0; i < bits; ++i) {
      if (!(words[i / 32] >> (i % 32) & 1)) continue;
      mpz ki;
      mpz_add(ki.get(), k_base.get(), mpz_from_u64(uint64_t{i} * NUM_CLASSES).get());
      const mpz q = candidate_of(ki, f.exponent);
      if (is_factor(f.exponent, q)) expected.insert(q.str());
    }
    ASSERT_GE(expected.size(), 1u);
    dev_memcpy(d_bits, words.data(), bits / 8, DEV_MEMCPY_HOST_TO_DEVICE);
    const kernel_preinit pre = compute_preinit(f.exponent, f.bit_min);
    for (int id : {KERNEL_75BIT_MUL32_GS, KERNEL_95BIT_MUL32_GS}) {
      if (id == KERNEL_75BIT_MUL32_GS && f.bit_min > 74) continue;
      dev_memset(d_RES_, 0, 32 * sizeof(uint32_t));
      auto launch = id == KERNEL_75BIT_MUL32_GS ? launch_velkor_75_gs : launch_velkor_95_gs;
      launch(blocks, 2048, f.exponent, to_int96(k_base), d_bits, bits_to_process, pre.shiftcount,
             preinit_b192(pre.ln2b), d_RES_);
      ASSERT_EQ(dev_synchronize(), DEV_SUCCESS);
      ASSERT_EQ(dev_get_last_error(), DEV_SUCCESS);
      std::vector<uint32_t> res(32);
      dev_memcpy(res.data(), d_RES_, sizeof(uint32_t) * 32, DEV_MEMCPY_DEVICE_TO_HOST);
      EXPECT_EQ(reported(id, res), expected) << kernel_display_name(id) << " p " << f.exponent;
      ++launches;
    }
  }
  dev_free(d_bits);
  EXPECT_GE(launches, 10);
}

// The 71-bit kernel's 24-bit words: q = 2^70 + 1 is 2^22, 0, 1.
TEST(Kernel71Words, TwoToThe70PlusOne) {
  const mpz k = [] {
    mpz v;
    mpz_ui_pow_ui(v.get(), 2, 69);
    return v;
  }();
  const int72 q = candidate_q72(to_int72(k), 1);
  EXPECT_EQ(q.limb2, 1u << 22);
  EXPECT_EQ(q.limb1, 0u);
  EXPECT_EQ(q.limb0, 1u);
  const int192 back = res24_to_int192(q.limb2, q.limb1, q.limb0);
  mpz expected;
  mpz_ui_pow_ui(expected.get(), 2, 70);
  mpz_add_ui(expected.get(), expected.get(), 1);
  EXPECT_TRUE(to_mpz(back) == expected);
}

}  // namespace
