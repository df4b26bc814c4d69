// The GPU-sieve class drivers with their real kernels against GMP: a class
// (or a window of it) around a known factor, and whole classes of small
// exponents, every k the passes cover tried with mpz_powm. The driver must
// report exactly the factors GMP finds (the residue test of the build:
// 2^p = 1 for Mersenne, 2^p = -1 for Wagstaff numbers) with the console
// lines for them, each kernel id through its own driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "device/host/host_launch.h"
#include "engine/gs_class_driver.h"
#include "engine/kernel_id.h"
#include "engine/kernel_table.h"
#include "gs_driver_fixture.h"

namespace {

using gsdriver::driver_setup;

constexpr uint64_t NC = NUM_CLASSES;
constexpr int32_t SIEVE_BITS = 65536;
constexpr int32_t PROCESSING_BITS = 8192;

// A factor q = 2 k p + 1 with 2^bit_min <= q < 2^(bit_min + 1), and the
// members of its class tried below and above it (0 below: from the class's
// first k; 0 above: k_max is the last k of the bit level).
struct known_factor {
  const char* name;
  uint32_t exponent;
  int bit_min;
  uint64_t k;
  uint64_t members_below;
  uint64_t members_above;
  int32_t primes;  // configured GPUSievePrimes, below the exponent
};

#ifdef WAGSTAFF
const known_factor factors[] = {
    {"W9119023_61", 9119023, 61, 127432480740ull, 40000, 30000, 4000},
    {"W8838391_69", 8838391, 69, 54532772882024ull, 40000, 30000, 4000},
    {"W8986573_70", 8986573, 70, 130794482529660ull, 30000, 40000, 82486},
    {"W8291839_74", 8291839, 74, 2007968985640827ull, 40000, 30000, 4000},
    {"W8115403_85", 8115403, 85, 4456920670191405432ull, 40000, 30000, 4000},
    {"W8955971_87", 8955971, 87, 16041187235098685160ull, 40000, 30000, 4000},
    // Just above k_max, in the last pass's rounding up to whole blocks.
    {"W8838391_69_BeyondKMax", 8838391, 69, 54532772882024ull, 40000, 0, 4000},
    // Whole classes up to 2^36 of small exponents: several passes.
    {"W263_Class3", 263, 36, 3, 0, 0, 54},
    {"W281_Class61", 281, 36, 9258961, 0, 0, 54},
    {"W283_Class335", 283, 36, 4392695, 0, 0, 54},
    {"W293_Class12", 293, 36, 1503192, 0, 0, 54},
    {"W307_Class407", 307, 36, 2035307, 0, 0, 54},
};
#else
const known_factor factors[] = {
    {"M50804297_67", 50804297, 67, 1777608657747ull, 40000, 30000, 4000},
    {"M51375383_69", 51375383, 69, 6940180143997ull, 30000, 40000, 82486},
    {"M53076719_73", 53076719, 73, 120985819416700ull, 40000, 30000, 4000},
    {"M53123843_74", 53123843, 74, 341136139967028ull, 40000, 30000, 4000},
    {"M500953_79", 500953, 79, 895189023449202923ull, 40000, 30000, 4000},
    {"M3321928703_90", 3321928703u, 90, 216815004777177520ull, 40000, 30000, 4000},
    {"M3321928619_94", 3321928619u, 94, 5842180456452690237ull, 40000, 30000, 4000},
    {"M50804297_67_BeyondKMax", 50804297, 67, 1777608657747ull, 40000, 0, 4000},
    {"M263_Class45", 263, 36, 45, 0, 0, 54},
    {"M271_Class288", 271, 36, 28122648, 0, 0, 54},
    {"M283_Class212", 283, 36, 121011452, 0, 0, 54},
    {"M307_Class213", 307, 36, 38253393, 0, 0, 54},
    {"M307_Class297", 307, 36, 139737, 0, 0, 54},
};
#endif

void PrintTo(const known_factor& f, std::ostream* os) { *os << f.name; }

// The stages each GPU-sieve kernel handles: bit_min at least lowest,
// bit_max = bit_min + 1 at most highest.
struct kernel_range {
  int id;
  int lowest;
  int highest;
};
constexpr kernel_range kernel_ranges[] = {
    {KERNEL_75BIT_MUL32_GS, 0, 75},      {KERNEL_95BIT_MUL32_GS, 0, 95},      {KERNEL_BARRETT76_MUL32_GS, 64, 76},
    {KERNEL_BARRETT77_MUL32_GS, 64, 77}, {KERNEL_BARRETT79_MUL32_GS, 64, 79}, {KERNEL_BARRETT87_MUL32_GS, 65, 87},
    {KERNEL_BARRETT88_MUL32_GS, 65, 88}, {KERNEL_BARRETT92_MUL32_GS, 65, 92},
};

struct class_window {
  uint64_t k_min;
  uint64_t k_max;
  uint64_t tested;  // members the passes cover: whole blocks from k_min
};

class_window window_of(const known_factor& f) {
  // The last k of the bit level: 2 k p + 1 < 2^(bit_min + 1).
  gstest::mpz top;
  mpz_ui_pow_ui(top.v, 2, f.bit_min + 1);
  mpz_sub_ui(top.v, top.v, 2);
  mpz_fdiv_q_ui(top.v, top.v, 2ul * f.exponent);
  uint64_t level_k_max = 0;
  mpz_export(&level_k_max, nullptr, -1, sizeof level_k_max, 0, 0, top.v);

  class_window w;
  w.k_min = f.members_below ? f.k - f.members_below * NC : f.k % NC;
  w.k_max = f.members_above ? f.k + f.members_above * NC : f.members_below ? f.k - NC : level_k_max;
  const uint64_t members = (w.k_max - w.k_min) / NC + 1;
  w.tested = (members + PROCESSING_BITS - 1) / PROCESSING_BITS * PROCESSING_BITS;
  return w;
}

// GMP over every tested k of the window: the k whose q divides the number.
const std::vector<uint64_t>& gmp_factor_ks(const known_factor& f) {
  static std::map<std::string, std::vector<uint64_t>> found;
  auto it = found.find(f.name);
  if (it != found.end()) return it->second;
  const class_window w = window_of(f);
  std::vector<uint64_t> ks;
  gstest::mpz q, r, two, e;
  mpz_set_ui(two.v, 2);
  mpz_set_ui(e.v, f.exponent);
  for (uint64_t i = 0; i < w.tested; ++i) {
    const uint64_t k = w.k_min + i * NC;
    gstest::set_u64(q.v, k);
    mpz_mul_ui(q.v, q.v, 2ul * f.exponent);
    mpz_add_ui(q.v, q.v, 1);
    mpz_powm(r.v, two.v, e.v, q.v);
#ifdef WAGSTAFF
    mpz_add_ui(r.v, r.v, 1);
    const bool factor = mpz_cmp(r.v, q.v) == 0;
#else
    const bool factor = mpz_cmp_ui(r.v, 1) == 0;
#endif
    if (factor) ks.push_back(k);
  }
  return found.emplace(f.name, ks).first->second;
}

using factor_kernel = std::tuple<known_factor, int>;

std::vector<factor_kernel> cases() {
  std::vector<factor_kernel> all;
  for (const known_factor& f : factors)
    for (const kernel_range& r : kernel_ranges)
      if (f.bit_min >= r.lowest && f.bit_min + 1 <= r.highest) all.emplace_back(f, r.id);
  return all;
}

class KnownFactor : public testing::TestWithParam<factor_kernel> {};

TEST_P(KnownFactor, ReportsWhatGmpFinds) {
  const known_factor& f = std::get<0>(GetParam());
  const int id = std::get<1>(GetParam());
  const class_window w = window_of(f);
  const std::vector<uint64_t>& expected_ks = gmp_factor_ks(f);
  ASSERT_NE(std::find(expected_ks.begin(), expected_ks.end(), f.k), expected_ks.end())
      << "the known factor is no factor by GMP, or outside the tested members";
  ASSERT_LT(expected_ks.size(), static_cast<size_t>(RES_MAX_FACTORS));

  driver_setup d(f.primes, SIEVE_BITS, PROCESSING_BITS);
  d.set_stage(f.exponent, f.bit_min, f.bit_min + 1);
  ASSERT_GE(f.exponent, d.stuff->gpu_sieve_min_exp);
  testing::internal::CaptureStdout();
  const int count = class_driver_for(id)(d.stuff, w.k_min, w.k_max);
  const std::string console = testing::internal::GetCapturedStdout();
  ASSERT_EQ(dev_get_last_error(), DEV_SUCCESS);

  EXPECT_EQ(count, static_cast<int>(expected_ks.size()));
  EXPECT_EQ(d.stuff->stats.grid_count, static_cast<int32_t>(w.tested / PROCESSING_BITS));
  // Console: the progress line, then a line per factor in the kernel's
  // order, which is not defined; compare the factor lines as a set.
  const std::string progress = d.expected_progress();
  ASSERT_EQ(console.substr(0, progress.size()), progress);
  std::vector<std::string> printed, expected;
  for (size_t start = progress.size(); start < console.size();) {
    const size_t end = console.find('\n', start);
    printed.push_back(console.substr(start, end - start + 1));
    start = end == std::string::npos ? console.size() : end + 1;
  }
  for (uint64_t k : expected_ks) expected.push_back(d.factor_line(gsdriver::candidate_decimal(k, f.exponent)));
  std::sort(printed.begin(), printed.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(printed, expected);
}

INSTANTIATE_TEST_SUITE_P(Kernels, KnownFactor, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<factor_kernel>& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  kernel_display_name(std::get<1>(info.param));
                         });

// One worker running the blocks in a shuffled order finds the same factors.
TEST(ShuffledBlocks, ReportTheSameFactors) {
  const known_factor& f = factors[0];
  const class_window w = window_of(f);
  driver_setup d(f.primes, SIEVE_BITS, PROCESSING_BITS);
  d.set_stage(f.exponent, f.bit_min, f.bit_min + 1);
  host_set_debug_order(true);
  testing::internal::CaptureStdout();
  const int count = run_class_95_gs(d.stuff, w.k_min, w.k_max);
  testing::internal::GetCapturedStdout();
  host_set_debug_order(false);
  const std::vector<uint64_t>& expected_ks = gmp_factor_ks(f);
  ASSERT_EQ(count, static_cast<int>(expected_ks.size()));
  std::vector<uint64_t> found;
  for (int i = 0; i < count; ++i) {
    const uint32_t* words = d.stuff->h_RES + 1 + 3 * i;
    const unsigned __int128 q = (unsigned __int128)words[0] << 64 | (unsigned __int128)words[1] << 32 | words[2];
    found.push_back(static_cast<uint64_t>((q - 1) / (2 * f.exponent)));
  }
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, expected_ks);
}

#ifndef WAGSTAFF
// The worked factor of the factor lines, found by the stage's usual kernel.
TEST(WorkedFactor, ConsoleLinesAsDocumented) {
  const known_factor& f = factors[0];
  ASSERT_EQ(f.k, 1777608657747ull);
  const class_window w = window_of(f);
  driver_setup d(f.primes, SIEVE_BITS, PROCESSING_BITS);
  d.set_stage(50804297, 67, 68);
  testing::internal::CaptureStdout();
  const int count = run_class_barrett76_gs(d.stuff, w.k_min, w.k_max);
  EXPECT_EQ(
      testing::internal::GetCapturedStdout(),
      std::string(gsdriver::PROGRESS_HEADER) + "\n50804297   67-68\nM50804297 has a factor: 180620316395899877719\n");
  EXPECT_EQ(count, 1);
}
#endif

}  // namespace
