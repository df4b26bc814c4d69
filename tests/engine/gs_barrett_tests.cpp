// The six GPU-sieve Barrett kernels on known factors: each factor's bit is set
// in a bit array among many random candidates, and the kernel must report
// exactly the candidates whose q GMP finds to divide 2^p - 1 (2^p + 1 in the
// Wagstaff build): the known factors of the build's kind, not those of the
// other kind. Bit levels as the kernel choice allows them for each kernel.
#include <gmp.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "app/params.h"
#include "device/runtime.h"
#include "engine/int_types.h"
#include "engine/tf_barrett96_gs.h"
#include "tf_gmp_util.h"

namespace {

// A q as its three 32-bit words, most significant first, as the result
// buffer holds it; every k here fits 64 bits, so the tests run in 32-bit
// builds too.
using q_words = std::tuple<uint32_t, uint32_t, uint32_t>;

struct known_factor {
  uint32_t exp;
  int bit_min;
  uint64_t k;
  bool wagstaff;  // a factor of 2^p + 1, else of 2^p - 1
};

// Rows of the self-test tables of both kinds; each build must report its own
// kind and not the other.
const known_factor kFactors[] = {
    {50804297, 67, 1777608657747ull, false},         {49635893, 67, 2822192209735ull, false},
    {51375383, 69, 6940180143997ull, false},         {47644171, 70, 24735972078953ull, false},
    {51038681, 71, 40470748619263ull, false},        {53076719, 73, 120985819416700ull, false},
    {53123843, 74, 341136139967028ull, false},       {51612269, 90, 17856408109488433059ull, false},
    {3321928703u, 90, 216815004777177520ull, false}, {500953, 79, 895189023449202923ull, false},
    {8838391, 69, 54532772882024ull, true},          {8986573, 70, 130794482529660ull, true},
    {8291839, 74, 2007968985640827ull, true},        {8334617, 74, 2031542075750565ull, true},
    {9189623, 74, 1852203981465060ull, true},        {8115403, 85, 4456920670191405432ull, true},
    {9003227, 86, 6728051548627937700ull, true},     {8955971, 87, 16041187235098685160ull, true},
    {8111759, 87, 16907949315317640544ull, true},    {9151523, 87, 16089953733123135060ull, true},
};

#ifdef WAGSTAFF
constexpr bool kWagstaffBuild = true;
#else
constexpr bool kWagstaffBuild = false;
#endif

using launcher = void (*)(unsigned grid, size_t shared_bytes, uint32_t exp, int96 k_base, uint32_t* bit_array,
                          uint32_t bits_to_process, int shiftcount, int192 b, uint32_t* RES, int bit_max64);

struct gs_kernel {
  const char* name;
  launcher launch;
  int min_bit_min;  // lowest bit_min the kernel choice allows
  int max_bit_max;  // highest bit_max_stage (the cases are one-bit stages)
};

// The 76-, 77- and 79-bit entries take no bit_max64.
#define GS_WITHOUT_BIT_MAX64(entry)                                                                        \
  [](unsigned grid, size_t shared, uint32_t exp, int96 k_base, uint32_t* bits, uint32_t btp, int sc, int192 b, \
     uint32_t* res, int) { entry(grid, shared, exp, k_base, bits, btp, sc, b, res); }

const gs_kernel kKernels[] = {
    {"barrett76_gs", GS_WITHOUT_BIT_MAX64(launch_velkor_barrett76_gs), 64, 76},
    {"barrett77_gs", GS_WITHOUT_BIT_MAX64(launch_velkor_barrett77_gs), 64, 77},
    {"barrett79_gs", GS_WITHOUT_BIT_MAX64(launch_velkor_barrett79_gs), 64, 79},
    {"barrett87_gs", launch_velkor_barrett87_gs, 65, 87},
    {"barrett88_gs", launch_velkor_barrett88_gs, 65, 88},
    {"barrett92_gs", launch_velkor_barrett92_gs, 65, 92},
};

// The preinit of the class drivers: shiftcount and b = 2^(exp >> shiftcount).
void preinit(uint32_t exp, int bit_min, int* shiftcount, int192* b) {
  int n = 0;
  if (exp > 1) {
    do ++n;
    while ((uint64_t{1} << n) < exp);
  }
  int s = n - 1;
  uint32_t ln2b = 1;
  while (ln2b < 20 || ln2b < static_cast<uint32_t>(bit_min)) {
    --s;
    ln2b = 2 * ln2b + ((exp >> s) & 1);
  }
  *shiftcount = s;
  uint32_t words[6] = {};
  words[ln2b / 32] = 1u << (ln2b % 32);
  *b = int192{words[0], words[1], words[2], words[3], words[4], words[5]};
}

// GMP's verdict on q = 2kp + 1: a factor of 2^p - 1 (Wagstaff: of 2^p + 1).
bool gmp_is_factor(uint32_t exp, const mpz& q) {
  mpz r = pow2_mod(exp, q);
#ifdef WAGSTAFF
  mpz_add_ui(r.get(), r.get(), 1);
  return mpz_cmp(r.get(), q.get()) == 0;
#else
  return mpz_cmp_ui(r.get(), 1) == 0;
#endif
}

q_words words_of(const mpz& q) { return {word_of(q, 2), word_of(q, 1), word_of(q, 0)}; }

q_words factor_q(uint32_t exp, uint64_t k) { return words_of(candidate_of(mpz_from_u64(k), exp)); }

bool kernel_allows(const gs_kernel& kernel, int bit_min) {
  return bit_min >= kernel.min_bit_min && bit_min + 1 <= kernel.max_bit_max;
}

TEST(GsBarrett, KnownFactorsAmongRandomCandidates) {
  const uint32_t bits_to_process = 8192;
  const unsigned blocks = 2;
  const uint32_t bits = blocks * bits_to_process;
  const size_t shared_bytes = bits_to_process * 30u * 4u / 100u;
  std::mt19937 rng(2024);

  uint32_t* d_bits = nullptr;
  uint32_t* d_res = nullptr;
  ASSERT_EQ(dev_malloc(reinterpret_cast<void**>(&d_bits), bits / 8), DEV_SUCCESS);
  ASSERT_EQ(dev_malloc(reinterpret_cast<void**>(&d_res), 128), DEV_SUCCESS);

  int runs = 0;
  for (const known_factor& f : kFactors) {
    // The factor sits in the second block at a random bit; a quarter of the
    // other bits are set too.
    const uint32_t position = bits_to_process + rng() % bits_to_process;
    const uint64_t k_base = f.k - uint64_t{position} * NUM_CLASSES;
    std::vector<uint32_t> words(bits / 32, 0);
    std::set<q_words> expected;
    for (uint32_t i = 0; i < bits; ++i) {
      if (i != position && rng() % 4 != 0) continue;
      words[i / 32] |= 1u << (i % 32);
      const mpz q = candidate_of(mpz_from_u64(k_base + uint64_t{i} * NUM_CLASSES), f.exp);
      if (gmp_is_factor(f.exp, q)) expected.insert(words_of(q));
    }
    ASSERT_EQ(expected.count(factor_q(f.exp, f.k)), f.wagstaff == kWagstaffBuild ? 1u : 0u)
        << "GMP's verdict on the known factor of exponent " << f.exp;
    dev_memcpy(d_bits, words.data(), bits / 8, DEV_MEMCPY_HOST_TO_DEVICE);

    int shiftcount;
    int192 b;
    preinit(f.exp, f.bit_min, &shiftcount, &b);
    const int96 k_base96 = {static_cast<uint32_t>(k_base), static_cast<uint32_t>(k_base >> 32), 0};
    for (const gs_kernel& kernel : kKernels) {
      if (!kernel_allows(kernel, f.bit_min)) continue;
      ++runs;
      const uint32_t zero = 0;
      dev_memcpy(d_res, &zero, 4, DEV_MEMCPY_HOST_TO_DEVICE);
      kernel.launch(blocks, shared_bytes, f.exp, k_base96, d_bits, bits_to_process, shiftcount, b, d_res,
                    f.bit_min - 63);
      EXPECT_EQ(dev_synchronize(), DEV_SUCCESS);
      EXPECT_EQ(dev_get_last_error(), DEV_SUCCESS);
      uint32_t res[32];
      dev_memcpy(res, d_res, 128, DEV_MEMCPY_DEVICE_TO_HOST);
      const std::string what = std::string(kernel.name) + " exponent " + std::to_string(f.exp) + " bit level " +
                               std::to_string(f.bit_min);
      ASSERT_EQ(res[0], expected.size()) << what;
      std::set<q_words> reported;
      for (uint32_t s = 0; s < res[0] && s < RES_MAX_FACTORS; ++s) {
        reported.insert({res[1 + 3 * s], res[2 + 3 * s], res[3 + 3 * s]});
      }
      EXPECT_EQ(reported, expected) << what;
    }
  }
  EXPECT_GE(runs, 10) << "every kernel ran on some known factor";
  dev_free(d_bits);
  dev_free(d_res);
}

// Every kernel meets at least one known factor of the build's kind.
TEST(GsBarrett, EveryKernelHasAKnownFactorInItsRange) {
  for (const gs_kernel& kernel : kKernels) {
    bool any = false;
    for (const known_factor& f : kFactors) {
      any = any || (f.wagstaff == kWagstaffBuild && kernel_allows(kernel, f.bit_min));
    }
    EXPECT_TRUE(any) << kernel.name;
  }
}

}  // namespace
