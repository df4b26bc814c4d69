// The GPU sieve's passes: the bit array of a pass against a reference from
// GMP's bits to clear and against GMP's primorial for sampled candidates, for
// several row counts, exponents, k bases and pass lengths; bits beyond the
// pass untouched; the inverses computed only for a new exponent.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <numeric>
#include <random>
#include <sstream>
#include <vector>

#include "device/host/host_launch.h"
#include "gpusieve/gpusieve.h"
#include "gpusieve_reference.h"
#include "tests/test_names.h"

namespace {

using gstest::bit_of;
using gstest::sieve_setup;

constexpr uint8_t OLD_CONTENTS = 0xA5;
constexpr uint64_t LARGE_K = 0xFFFFFF0000000000ull + 417;

const std::vector<uint32_t>& primes_for(int32_t adjusted) {
  static std::map<int32_t, std::vector<uint32_t>> lists;
  auto it = lists.find(adjusted);
  if (it == lists.end()) it = lists.emplace(adjusted, gstest::first_primes(adjusted)).first;
  return it->second;
}

const gstest::sieve_primorial& primorial_for(int32_t adjusted) {
  static std::map<int32_t, std::unique_ptr<gstest::sieve_primorial>> products;
  auto& slot = products[adjusted];
  if (!slot) slot = std::make_unique<gstest::sieve_primorial>(primes_for(adjusted).back());
  return *slot;
}

enum exponent_kind : uint32_t { JUST_ABOVE_MIN = 0 };

struct pass_case {
  int32_t configured_primes;
  uint32_t exponent;  // JUST_ABOVE_MIN: the first prime at or above gpu_sieve_min_exp
  uint64_t k_base;
  uint64_t n;
  int32_t sieve_bits;
  bool shuffled_blocks;
};

std::ostream& operator<<(std::ostream& os, const pass_case& c) {
  return os << "primes " << c.configured_primes << " exponent " << c.exponent << " k_base " << c.k_base << " n "
            << c.n << " size " << c.sieve_bits << (c.shuffled_blocks ? " shuffled" : "");
}

// Runs one pass and returns the whole bit array, which held OLD_CONTENTS.
std::vector<uint8_t> run_pass(mystuff_t* stuff, uint64_t k_base, uint64_t n) {
  const size_t bytes = static_cast<uint32_t>(stuff->gpu_sieve_size) / 8;
  dev_memset(stuff->d_bitarray, OLD_CONTENTS, bytes);
  prepare_gpu_sieve_exponent(stuff);
  launch_gpu_calc_bit_to_clear(stuff, k_base);
  launch_gpu_segment_sieve(stuff, n);
  EXPECT_EQ(dev_get_last_error(), DEV_SUCCESS);
  return gstest::download(stuff->d_bitarray, bytes);
}

class PassCases : public testing::TestWithParam<pass_case> {};

TEST_P(PassCases, BitArrayEqualsTheReference) {
  const pass_case& c = GetParam();
  sieve_setup setup(c.configured_primes, c.sieve_bits);
  mystuff_t* stuff = setup.stuff.get();
  stuff->exponent = c.exponent == JUST_ABOVE_MIN ? gstest::next_prime_above(stuff->gpu_sieve_min_exp - 1) : c.exponent;
  ASSERT_GE(stuff->exponent, stuff->gpu_sieve_min_exp);

  host_set_debug_order(c.shuffled_blocks);
  const std::vector<uint8_t> bits = run_pass(stuff, c.k_base, c.n);
  host_set_debug_order(false);

  const uint64_t size = static_cast<uint32_t>(c.sieve_bits);
  const uint64_t sieved = (std::min(c.n, size) + 65535) / 65536 * 65536;
  const std::vector<uint32_t>& primes = primes_for(stuff->gpu_sieve_primes);
  const std::vector<uint8_t> expected =
      gstest::reference_survivors(primes, c.k_base, stuff->exponent, static_cast<uint32_t>(sieved));
  uint64_t mismatches = 0, first_mismatch = 0;
  for (uint64_t i = 0; i < sieved; ++i) {
    if (bit_of(bits, i) != (expected[i] != 0) && mismatches++ == 0) first_mismatch = i;
  }
  EXPECT_EQ(mismatches, 0u) << "first wrong bit " << first_mismatch;
  for (uint64_t byte = sieved / 8; byte < size / 8; ++byte) {
    ASSERT_EQ(bits[byte], OLD_CONTENTS) << "byte " << byte << " beyond the pass";
  }

  // The reference itself against the primorial, on bit 0, the last bit and a
  // sample in between.
  const gstest::sieve_primorial& product = primorial_for(stuff->gpu_sieve_primes);
  std::mt19937_64 rng(c.k_base ^ stuff->exponent);
  std::vector<uint64_t> sample = {0, sieved - 1};
  for (int s = 0; s < 60; ++s) sample.push_back(rng() % sieved);
  for (uint64_t i : sample) {
    ASSERT_EQ(bit_of(bits, i), product.survives(c.k_base, i, stuff->exponent)) << "bit " << i;
  }
}

constexpr int32_t SMALL_SIEVE = 4 << 20;
constexpr uint64_t SEVERAL = 3 * 65536 + 5;
constexpr uint64_t ALL = uint64_t{1} << 40;

// Row counts 0 (54 primes), 1 (310), 10, 13 and 16 (2614, 3382, 4150: rows
// of four, three and two marks per prime end there), 27 (6966), 49 (12598),
// 318 (81462), 322 (the default 82486) and 4202 (the largest).
INSTANTIATE_TEST_SUITE_P(
    RowCountsExponentsBasesAndLengths, PassCases,
    testing::Values(pass_case{54, JUST_ABOVE_MIN, 0, 1, SMALL_SIEVE, false},
                    pass_case{54, 66362159, 12345, ALL, SMALL_SIEVE, false},
                    pass_case{310, JUST_ABOVE_MIN, 0, 65536, SMALL_SIEVE, false},
                    pass_case{310, 4294967291u, LARGE_K, SEVERAL, SMALL_SIEVE, false},
                    pass_case{2614, 66362159, 77777, ALL, SMALL_SIEVE, false},
                    pass_case{3382, 4294967291u, LARGE_K, ALL, SMALL_SIEVE, true},
                    pass_case{4150, JUST_ABOVE_MIN, 4620 * 3 + 1, ALL, SMALL_SIEVE, false},
                    pass_case{6966, 66362159, 987654321, ALL, SMALL_SIEVE, false},
                    pass_case{12598, 4294967291u, 0, SEVERAL, SMALL_SIEVE, false},
                    pass_case{81462, 66362159, LARGE_K, ALL, SMALL_SIEVE, false},
                    pass_case{82486, 66362159, 0, 1, SMALL_SIEVE, false},
                    pass_case{82486, 4294967291u, LARGE_K, 65536, SMALL_SIEVE, false},
                    pass_case{82486, 66362159, 420 * 1000003 + 59, SEVERAL, SMALL_SIEVE, false},
                    pass_case{82486, JUST_ABOVE_MIN, LARGE_K, ALL, SMALL_SIEVE, false},
                    pass_case{82486, 66362159, 123456789, SEVERAL, SMALL_SIEVE, true},
                    pass_case{1075000, 66362159, 31, SEVERAL, SMALL_SIEVE, false},
                    pass_case{1075000, 4294967291u, LARGE_K, ALL, SMALL_SIEVE, false},
                    // The full default bit array of 64 Mi bits, and the largest.
                    pass_case{82486, 66362159, 420 * 2718281 + 11, ALL, 64 << 20, false},
                    pass_case{82486, 4294967291u, LARGE_K, ALL, 128 << 20, false}),
    [](const testing::TestParamInfo<pass_case>& info) {
      std::ostringstream text;
      text << info.param;
      return test_case_name(text.str());
    });

// A candidate that is prime (and so above every sieve prime) survives.
TEST(GpuSievePass, PrimeCandidateSurvives) {
  sieve_setup setup(82486, SMALL_SIEVE);
  mystuff_t* stuff = setup.stuff.get();
  stuff->exponent = 66362159;
  // A class in which 3, 5, 7 and 11 do not divide every q.
  uint64_t k_base = uint64_t{NUM_CLASSES} * 5000011;
  while (std::gcd(2 * k_base * stuff->exponent + 1, uint64_t{3 * 5 * 7 * 11}) != 1) {
    ++k_base;
  }
  const std::vector<uint8_t> bits = run_pass(stuff, k_base, 65536);
  int primes_seen = 0;
  for (uint64_t i = 0; i < 65536 && primes_seen < 20; ++i) {
    gstest::mpz q;
    gstest::candidate(q.v, k_base, i, stuff->exponent);
    if (mpz_probab_prime_p(q.v, 30) == 0) continue;
    ++primes_seen;
    EXPECT_TRUE(bit_of(bits, i)) << "prime candidate at bit " << i;
  }
  EXPECT_EQ(primes_seen, 20);
}

// A k base at which a sieve prime divides the q of bit 0 clears bit 0; the
// base is chosen so that no other sieve prime divides it.
TEST(GpuSievePass, PrimeDividingBitZeroClearsIt) {
  sieve_setup setup(82486, SMALL_SIEVE);
  mystuff_t* stuff = setup.stuff.get();
  stuff->exponent = 66362159;
  const std::vector<uint32_t>& primes = primes_for(stuff->gpu_sieve_primes);
  const gstest::sieve_primorial& product = primorial_for(stuff->gpu_sieve_primes);
  for (uint32_t p : {primes[gstest::first_sieve_index], primes[100], primes[7000], primes.back()}) {
    // k_base: the smallest k with p | 2k * exponent + 1, by search, then up
    // in steps of p until p is the only sieve prime dividing q.
    uint64_t k_base = 0;
    while ((2 * k_base * stuff->exponent + 1) % p != 0) ++k_base;
    gstest::mpz q, cofactor, r;
    for (;; k_base += p) {
      gstest::candidate(q.v, k_base, 0, stuff->exponent);
      mpz_divexact_ui(cofactor.v, q.v, p);
      while (mpz_divisible_ui_p(cofactor.v, p)) mpz_divexact_ui(cofactor.v, cofactor.v, p);
      mpz_mod(r.v, product.product.v, cofactor.v);
      mpz_gcd(r.v, r.v, cofactor.v);
      if (mpz_cmp_ui(r.v, 1) == 0) break;
    }
    const std::vector<uint8_t> bits = run_pass(stuff, k_base, 1);
    EXPECT_FALSE(bit_of(bits, 0)) << "p " << p << " k_base " << k_base;
  }
}

// Inverses are recomputed only for a new exponent: spoiled inverses stay
// spoiled while the exponent stays, and are right again after a change.
TEST(GpuSievePrepare, ComputesInversesOnlyWhenTheExponentChanges) {
  sieve_setup setup(6966, SMALL_SIEVE);
  mystuff_t* stuff = setup.stuff.get();
  const int32_t n = stuff->gpu_sieve_primes;
  const size_t bytes = 67584 + 8 * static_cast<size_t>(n);
  auto inverses = [&] {
    const std::vector<uint8_t> info = gstest::download(stuff->d_calc_info, bytes);
    std::vector<uint32_t> out;
    for (int32_t i = gstest::first_sieve_index; i < n; ++i) {
      uint32_t v;
      std::memcpy(&v, info.data() + 67584 + 8 * i + 4, 4);
      out.push_back(v);
    }
    return out;
  };
  auto expected_inverses = [&](uint32_t exponent) {
    std::vector<uint32_t> out;
    for (int32_t i = gstest::first_sieve_index; i < n; ++i) {
      const uint32_t p = primes_for(n)[i];
      gstest::mpz a, m;
      mpz_set_ui(a.v, 2ul * NUM_CLASSES * exponent);
      mpz_set_ui(m.v, p);
      mpz_invert(a.v, a.v, m.v);
      out.push_back(static_cast<uint32_t>(mpz_get_ui(a.v)));
    }
    return out;
  };
  auto spoil_inverses = [&] {
    std::vector<uint8_t> info = gstest::download(stuff->d_calc_info, bytes);
    for (int32_t i = 0; i < n; ++i) std::memset(info.data() + 67584 + 8 * i + 4, 0xEE, 4);
    dev_memcpy(stuff->d_calc_info, info.data(), bytes, DEV_MEMCPY_HOST_TO_DEVICE);
  };

  stuff->exponent = 66362159;
  prepare_gpu_sieve_exponent(stuff);
  EXPECT_EQ(inverses(), expected_inverses(66362159));

  spoil_inverses();
  const std::vector<uint32_t> spoiled = inverses();
  prepare_gpu_sieve_exponent(stuff);
  EXPECT_EQ(inverses(), spoiled);

  stuff->exponent = 4294967291u;
  prepare_gpu_sieve_exponent(stuff);
  EXPECT_EQ(inverses(), expected_inverses(4294967291u));

  stuff->exponent = 66362159;
  prepare_gpu_sieve_exponent(stuff);
  EXPECT_EQ(inverses(), expected_inverses(66362159));
  EXPECT_EQ(inverses_exponent, 66362159u);
}

}  // namespace
