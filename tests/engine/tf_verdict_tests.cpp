// The verdict the shifted-modulus kernels (71, 75 and 95 bits) take on a
// residue r = 2^exp mod Q, Q = q * 2^z: for 71 and 95 bits without reducing
// it to q, the divisibility test through q^-1 mod 2^96 and the residue test
// built on it; for 75 bits the test on its finished residue. The Barrett
// kernels' verdict on a residue below their lazy bound (q, 2q or 3q). Against
// GMP; built as a Mersenne and as a Wagstaff test.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "engine/kernel_preinit.h"
#include "engine/tf_96bit_core.h"
#include "engine/tf_barrett96_core.h"
#include "engine/tf_residue_test.h"
#include "tf_gmp_util.h"

namespace {

// A random odd q of the given bit length (at least 3).
mpz random_odd(int bits, std::mt19937_64& rng) {
  mpz q;
  for (int i = 0; i < bits; i += 32) {
    mpz_mul_2exp(q.get(), q.get(), 32);
    mpz_add_ui(q.get(), q.get(), static_cast<uint32_t>(rng()));
  }
  mpz_fdiv_r_2exp(q.get(), q.get(), bits);
  mpz_setbit(q.get(), bits - 1);
  mpz_setbit(q.get(), 0);
  if (mpz_cmp_ui(q.get(), 3) < 0) mpz_set_ui(q.get(), 3);
  return q;
}

// j * q + d for d in -1..1 where the result is in [0, limit).
void push_near(std::vector<mpz>& xs, const mpz& q, const mpz& j, const mpz& limit) {
  mpz m;
  mpz_mul(m.get(), j.get(), q.get());
  for (int d = -1; d <= 1; ++d) {
    mpz x;
    if (d < 0) mpz_sub_ui(x.get(), m.get(), 1);
    else mpz_add_ui(x.get(), m.get(), static_cast<unsigned long>(d));
    if (mpz_sgn(x.get()) >= 0 && mpz_cmp(x.get(), limit.get()) < 0) xs.push_back(x);
  }
}

// Values around the multiples j*q with j = 0, 1, 2, a random one and the
// last ones below limit, and limit - 1.
std::vector<mpz> around_multiples(const mpz& q, const mpz& limit, std::mt19937_64& rng) {
  mpz j_top;
  mpz_fdiv_q(j_top.get(), limit.get(), q.get());
  std::vector<mpz> js = {mpz(0ul), mpz(1ul), mpz(2ul), j_top};
  mpz j_random = mpz_from_u64(rng());
  mpz_fdiv_r(j_random.get(), j_random.get(), j_top.get());
  js.push_back(j_random);
  mpz j_below;
  mpz_sub_ui(j_below.get(), j_top.get(), 1);
  js.push_back(j_below);
  std::vector<mpz> xs;
  for (const mpz& j : js) push_near(xs, q, j, limit);
  mpz last;
  mpz_sub_ui(last.get(), limit.get(), 1);
  xs.push_back(last);
  return xs;
}

TEST(DividesBelow, EqualsGmpOnMultiplesAndNeighbours) {
  std::mt19937_64 rng(96);
  int multiples = 0;
  for (int total : {82, 96}) {  // 2^s * q below 2^total
    for (int bits = 2; bits <= total - 1; ++bits) {
      for (int n = 0; n < 8; ++n) {
        const mpz q = random_odd(bits, rng);
        const uint32_t s = static_cast<uint32_t>(total) - static_cast<uint32_t>(mpz_sizeinbase(q.get(), 2));
        mpz limit;  // 2^s * q
        mpz_mul_2exp(limit.get(), q.get(), s);
        mpz over_limit;  // up to 2^96 - 1: no multiple with j < 2^s there
        mpz_add_ui(over_limit.get(), limit.get(), 2);
        if (mpz_sizeinbase(over_limit.get(), 2) > 96) mpz_set(over_limit.get(), limit.get());
        std::vector<mpz> xs = around_multiples(q, over_limit, rng);
        mpz all_ones;  // 2^96 - 1
        mpz_setbit(all_ones.get(), 96);
        mpz_sub_ui(all_ones.get(), all_ones.get(), 1);
        xs.push_back(all_ones);
        for (const mpz& x : xs) {
          mpz quot, rem;
          mpz_fdiv_qr(quot.get(), rem.get(), x.get(), q.get());
          const bool expected = mpz_sgn(rem.get()) == 0 && mpz_cmp(x.get(), limit.get()) < 0;
          multiples += expected;
          EXPECT_EQ(divides_below(to_int96(x), to_int96(q), s), expected ? 1u : 0u)
              << "x " << x.str() << " q " << q.str() << " s " << s;
        }
      }
    }
  }
  EXPECT_GT(multiples, 2000);
}

// The build's residue test on r mod q, by GMP: 1 (Wagstaff: q - 1).
uint32_t passes_residue_test(const mpz& r, const mpz& q) {
  mpz reduced;
  mpz_fdiv_r(reduced.get(), r.get(), q.get());
#ifdef WAGSTAFF
  mpz target;
  mpz_sub_ui(target.get(), q.get(), 1);
#else
  const mpz target(1ul);
#endif
  return reduced == target;
}

// The kernels' bounds: Q = q * 2^z with its top bit at `top`, r below
// `bound_q` * Q, verdict with s = z + `s_extra`.
struct verdict_case {
  int top, bound_q, s_extra;
};

TEST(UnreducedVerdict, EqualsTheResidueTestOnTheReducedResidue) {
  std::mt19937_64 rng(75);
  int hits = 0, checked = 0;
  for (const verdict_case& c : {verdict_case{73, 3, 2}, verdict_case{96, 1, 0}}) {
    for (int bits = 3; bits <= c.top; ++bits) {
      for (int n = 0; n < 8; ++n) {
        const mpz q = random_odd(bits, rng);
        const uint32_t z = static_cast<uint32_t>(c.top) - static_cast<uint32_t>(mpz_sizeinbase(q.get(), 2));
        mpz bound;  // the residue's bound in the kernel
        mpz_mul_2exp(bound.get(), q.get(), z);
        mpz_mul_ui(bound.get(), bound.get(), static_cast<unsigned long>(c.bound_q));
        for (const mpz& r : around_multiples(q, bound, rng)) {
          const uint32_t expected = passes_residue_test(r, q);
          hits += expected;
          ++checked;
          EXPECT_EQ(unreduced_residue_is_factor(to_int96(r), to_int96(q), z + static_cast<uint32_t>(c.s_extra)),
                    expected)
              << "r " << r.str() << " q " << q.str() << " top " << c.top;
        }
      }
    }
  }
  EXPECT_GT(hits, 1000);
  EXPECT_GT(checked, 10000);
}

// The 75-bit kernel's verdict on any r below 4Q (the bound its steps keep),
// for q from 2p+1 to just below 2^76 (the top of its range): values around
// the multiples of q, so r = 1 and r = q - 1 modulo q among them.
TEST(Verdict75, EqualsTheResidueTestOnTheReducedResidue) {
  std::mt19937_64 rng(76);
  int hits = 0, checked = 0;
  for (uint32_t exp : {100043u, 66362159u, 4294967291u}) {
    std::vector<mpz> ks = {mpz(1ul), mpz(2ul)};
    for (unsigned long bits = 34; bits <= 76; ++bits) {
      mpz k_top;  // the candidate just below 2^bits
      mpz_ui_pow_ui(k_top.get(), 2, bits);
      mpz_sub_ui(k_top.get(), k_top.get(), 1);
      mpz_fdiv_q_ui(k_top.get(), k_top.get(), 2ul * exp);
      if (mpz_sgn(k_top.get()) <= 0) continue;
      ks.push_back(k_top);
      for (int n = 0; n < 2; ++n) {  // random ones below it
        mpz k = mpz_from_u64(rng());
        mpz_mul_2exp(k.get(), k.get(), 64);
        mpz_add(k.get(), k.get(), mpz_from_u64(rng()).get());
        mpz_fdiv_r(k.get(), k.get(), k_top.get());
        mpz_add_ui(k.get(), k.get(), 1);
        ks.push_back(k);
      }
    }
    for (const mpz& k : ks) {
      const tf_75_test::modulus m = tf_75_test::setup(exp, to_int96(k), 0);
      const mpz q = candidate_of(k, exp);
      ASSERT_TRUE(to_mpz(m.q) == q);
      mpz bound;  // 4Q
      mpz_mul_2exp(bound.get(), q.get(), m.z + 2);
      ASSERT_EQ(mpz_sizeinbase(bound.get(), 2), 78u) << "Q's top bit is bit 75";
      for (const mpz& r : around_multiples(q, bound, rng)) {
        const uint32_t expected = passes_residue_test(r, q);
        hits += expected;
        ++checked;
        EXPECT_EQ(tf_75_test::verdict(m, to_int96(r)), expected) << "r " << r.str() << " q " << q.str();
      }
    }
  }
  EXPECT_GT(hits, 1000);
  EXPECT_GT(checked, 5000);
}

// A Barrett kernel's verdict on every r its steps may leave (below bound * q),
// around the multiples of q, for q at both ends of the kernel's range at the
// lowest and highest stage it is chosen for.
struct barrett_verdict_case {
  const char* name;
  uint32_t (*verdict)(uint32_t exp, const mpz& k, int bit_min, const mpz& r);
  uint32_t bound;            // r < bound * q
  int bit_min_lo, bit_min_hi;
  double top_fixed, top_c;   // top of the range: fixed, or (bit_min + top_c) / 2
};

template <class Test>
uint32_t barrett_verdict(uint32_t exp, const mpz& k, int bit_min, const mpz& r) {
  const typename Test::modulus m = Test::setup(exp, to_int96(k), kernel_bit_max64(bit_min));
  return Test::verdict(m, to_int96(r));
}

// The k of the last candidate below 2^bits.
mpz k_below_pow2(double bits, uint32_t exp) {
  mpz q = mpz_from_u64(static_cast<uint64_t>(std::ldexp(std::exp2(bits - std::floor(bits)), 62)));
  mpz_mul_2exp(q.get(), q.get(), static_cast<mp_bitcnt_t>(std::floor(bits)));
  mpz_fdiv_q_2exp(q.get(), q.get(), 62);
  mpz_sub_ui(q.get(), q.get(), 2);
  mpz_fdiv_q_ui(q.get(), q.get(), exp);
  mpz_fdiv_q_2exp(q.get(), q.get(), 1);
  return q;
}

void PrintTo(const barrett_verdict_case& c, std::ostream* os) { *os << c.name; }

class BarrettVerdict : public ::testing::TestWithParam<barrett_verdict_case> {};

TEST_P(BarrettVerdict, EqualsTheResidueTestOnTheReducedResidue) {
  const barrett_verdict_case& c = GetParam();
  std::mt19937_64 rng(c.bound * 100 + c.bit_min_lo);
  int hits = 0, checked = 0;
  for (uint32_t exp : {66362159u, 4294967291u}) {
    for (int bit_min : {c.bit_min_lo, c.bit_min_hi}) {
      const double top = c.top_fixed > 0 ? c.top_fixed : std::min(96.0, (bit_min + c.top_c) / 2);
      const double bottom = c.top_fixed > 0 ? 63.0 : bit_min - 1.0;
      mpz k_low = k_below_pow2(bottom, exp);
      mpz_add_ui(k_low.get(), k_low.get(), 1);  // the first candidate above 2^bottom
      for (const mpz& k : {k_low, k_below_pow2(bit_min, exp), k_below_pow2(top - 1e-9, exp)}) {
        const mpz q = candidate_of(k, exp);
        mpz limit;
        mpz_mul_ui(limit.get(), q.get(), c.bound);
        for (const mpz& r : around_multiples(q, limit, rng)) {
          const uint32_t expected = passes_residue_test(r, q);
          hits += expected;
          ++checked;
          EXPECT_EQ(c.verdict(exp, k, bit_min, r), expected) << c.name << " r " << r.str() << " q " << q.str();
        }
      }
    }
  }
  EXPECT_GT(hits, 8);
  EXPECT_GT(checked, 100);
}

INSTANTIATE_TEST_SUITE_P(
    AllBarrettKernels, BarrettVerdict,
    ::testing::Values(barrett_verdict_case{"barrett76", barrett_verdict<tf_barrett76_test>, 3, 64, 75, 77.4, 0},
                      barrett_verdict_case{"barrett77", barrett_verdict<tf_barrett77_test>, 2, 64, 76, 78.0, 0},
                      barrett_verdict_case{"barrett79", barrett_verdict<tf_barrett79_test>, 1, 64, 78, 79.5, 0},
                      barrett_verdict_case{"barrett87", barrett_verdict<tf_barrett87_test>, 3, 65, 86, 0, 90.8},
                      barrett_verdict_case{"barrett88", barrett_verdict<tf_barrett88_test>, 2, 65, 87, 0, 92.0},
                      barrett_verdict_case{"barrett92", barrett_verdict<tf_barrett92_test>, 1, 65, 91, 0, 94.0}),
    [](const ::testing::TestParamInfo<barrett_verdict_case>& info) { return std::string(info.param.name); });

}  // namespace
