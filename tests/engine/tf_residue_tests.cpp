// The per-candidate residue of every 32-bit-word kernel against GMP's
// mpz_powm, on candidates drawn over each kernel's whole range: from the
// first candidates of a class below 2^bit_min to the top of the range the
// kernel is documented exact for (tf_kernel_config.h).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/kernel_preinit.h"
#include "engine/tf_72bit_core.h"
#include "engine/tf_96bit_core.h"
#include "engine/tf_barrett96_core.h"
#include "tf_gmp_util.h"

namespace {

using residue_fn = std::function<int96(uint32_t, int96, int, int192, int, int96&)>;

template <class Test>
residue_fn barrett_residue() {
  return [](uint32_t exp, int96 k, int sc, int192 b, int bm64, int96& q) {
    return Test::residue(exp, k, sc, b, bm64, q);
  };
}

template <class Test>
residue_fn mul32_residue() {
  return [](uint32_t exp, int96 k, int sc, int192 b, int, int96& q) { return Test::residue(exp, k, sc, b, q); };
}

struct kernel_range {
  const char* name;
  residue_fn residue;
  int bit_min_lo, bit_min_hi;  // stage starts the kernel is chosen for
  bool one_bit;                // stage is bit_min..bit_min+1
  // log2 of the top of the exact range: fixed, or (bit_min + c) / 2 for the
  // one-bit kernels (c given), never above `cap`.
  double top_fixed, top_c, cap;
  double bottom_fixed;  // log2 of the bottom of the range (0: any q)
};

double exact_top(const kernel_range& kr, int bit_min) {
  const double t = kr.one_bit ? (bit_min + kr.top_c) / 2 : kr.top_fixed;
  return std::min(t, kr.cap);
}

const std::vector<kernel_range>& kernels() {
  static const std::vector<kernel_range> list = {
      {"75bit_mul32", mul32_residue<tf_75_test>(), 1, 74, false, 76.0, 0, 76.0, 0},
      {"95bit_mul32", mul32_residue<tf_95_test>(), 1, 94, false, 96.0, 0, 96.0, 0},
      {"barrett76", barrett_residue<tf_barrett76_test>(), 64, 75, false, 77.4, 0, 77.4, 63},
      {"barrett77", barrett_residue<tf_barrett77_test>(), 64, 76, false, 78.0, 0, 78.0, 63},
      {"barrett79", barrett_residue<tf_barrett79_test>(), 64, 78, false, 79.5, 0, 79.5, 63},
      {"barrett87", barrett_residue<tf_barrett87_test>(), 65, 86, true, 0, 90.8, 96.0, 0},
      {"barrett88", barrett_residue<tf_barrett88_test>(), 65, 87, true, 0, 92.0, 96.0, 0},
      {"barrett92", barrett_residue<tf_barrett92_test>(), 65, 91, true, 0, 94.0, 96.0, 0},
  };
  return list;
}

// 2^x as an mpz for real x (rounded down to 60 bits of mantissa).
mpz pow2_real(double x) {
  const double ip = std::floor(x);
  const double frac = std::exp2(x - ip);
  mpz r = mpz_from_u64(static_cast<uint64_t>(std::ldexp(frac, 60)));
  if (ip >= 60) mpz_mul_2exp(r.get(), r.get(), static_cast<mp_bitcnt_t>(ip - 60));
  else mpz_fdiv_q_2exp(r.get(), r.get(), static_cast<mp_bitcnt_t>(60 - ip));
  return r;
}

// k of the candidate just below q_target: floor((q_target - 1) / (2 exp)).
mpz k_below(const mpz& q_target, uint32_t exp) {
  mpz k;
  mpz_sub_ui(k.get(), q_target.get(), 1);
  mpz_fdiv_q_ui(k.get(), k.get(), exp);  // 2 * exp may not fit an unsigned long
  mpz_fdiv_q_2exp(k.get(), k.get(), 1);
  return k;
}

struct residue_check {
  int checked = 0;
  std::vector<std::string> failures;

  void run(const kernel_range& kr, uint32_t exp, int bit_min, const mpz& k) {
    if (mpz_sgn(k.get()) <= 0) return;
    const mpz q_ref = candidate_of(k, exp);
    const kernel_preinit pre = compute_preinit(exp, bit_min);
    int96 q{};
    const int96 r = kr.residue(exp, to_int96(k), pre.shiftcount, preinit_b192(pre.ln2b),
                               kernel_bit_max64(bit_min), q);
    ++checked;
    const mpz r_ref = pow2_mod(exp, q_ref);
    if (!(to_mpz(q) == q_ref) || !(to_mpz(r) == r_ref)) {
      if (failures.size() < 10)
        failures.push_back(std::string(kr.name) + " exp " + std::to_string(exp) + " bit_min " +
                           std::to_string(bit_min) + " q " + q_ref.str() + ": got " + to_mpz(r).str() +
                           ", expected " + r_ref.str());
    }
  }
};

class ResidueRange : public ::testing::TestWithParam<int> {};

TEST_P(ResidueRange, EqualsGmpOverTheWholeRangeAndMargins) {
  const kernel_range& kr = kernels()[GetParam()];
  std::mt19937_64 rng(12345 + GetParam());
  residue_check check;
  const uint32_t exponents[] = {66362159u, 3321928703u, 100043u, 50804297u, 4294967291u};
  const uint32_t margin_classes = 4620;  // the larger class count

  for (uint32_t exp : exponents) {
    // The smallest candidates, from q = 2p+1, for the kernels that take any q.
    if (kr.bit_min_lo == 1)
      for (unsigned long k : {1ul, 2ul, 3ul}) check.run(kr, exp, 1, mpz(k));
    for (int bit_min = kr.bit_min_lo; bit_min <= kr.bit_min_hi; ++bit_min) {
      const mpz q_min = pow2_real(bit_min);
      if (mpz_cmp(q_min.get(), candidate_of(mpz(1ul), exp).get()) < 0) continue;  // no candidate that small
      const double top = exact_top(kr, bit_min);
      // The margin below 2^bit_min: the first candidates of a class.
      mpz k0 = k_below(q_min, exp);
      for (uint32_t back : {0u, 1u, margin_classes / 2, margin_classes}) {
        mpz k;
        mpz_sub_ui(k.get(), k0.get(), back);
        mpz q = candidate_of(k, exp);
        if (kr.bottom_fixed > 0 && mpz_cmp(q.get(), pow2_real(kr.bottom_fixed).get()) <= 0) continue;
        check.run(kr, exp, bit_min, k);
      }
      // The top of the exact range and just below it.
      mpz k_top = k_below(pow2_real(top), exp);
      for (uint32_t back : {0u, 1u, 1000u}) {
        mpz k;
        mpz_sub_ui(k.get(), k_top.get(), back);
        check.run(kr, exp, bit_min, k);
      }
      // Log-uniform over [2^bit_min, 2^top).
      std::uniform_real_distribution<double> size(bit_min, top);
      for (int i = 0; i < 100; ++i) check.run(kr, exp, bit_min, k_below(pow2_real(size(rng)), exp));
    }
  }
  EXPECT_TRUE(check.failures.empty()) << check.failures.size() << " mismatches, first: " << check.failures[0];
  EXPECT_GT(check.checked, 500);
}

INSTANTIATE_TEST_SUITE_P(AllKernels, ResidueRange, ::testing::Range(0, 8),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(kernels()[info.param].name);
                         });

// Exponents below 2^20 end the preinit at shiftcount 0 (b = 2^exp itself).
TEST(ResidueSmallExponent, PowerFromPreinitAlone) {
  for (uint32_t exp : {3u, 7u, 11u, 13u, 127u, 4093u, 65537u}) {
    const kernel_preinit pre = compute_preinit(exp, 1);
    for (uint64_t k : {1ull, 5ull, 1000ull, 123456789ull}) {
      const mpz kk = mpz_from_u64(k);
      int96 q{};
      const int96 r = tf_95_test::residue(exp, to_int96(kk), pre.shiftcount, preinit_b192(pre.ln2b), q);
      EXPECT_TRUE(to_mpz(r) == pow2_mod(exp, candidate_of(kk, exp))) << exp << " " << k;
      const int96 r75 = tf_75_test::residue(exp, to_int96(kk), pre.shiftcount, preinit_b192(pre.ln2b), q);
      EXPECT_TRUE(to_mpz(r75) == pow2_mod(exp, candidate_of(kk, exp))) << exp << " " << k;
    }
  }
}

}  // namespace

namespace {

// The 71-bit kernel on 24-bit words: q from 2p+1 up to 2^72 (its exact
// range: every q its words hold), with q on both sides of every power of two
// (Q = q * 2^z at both ends of (2^72, 2^73)) and above 2^71 (the margin of a
// last table).
TEST(Residue71, EqualsGmpOverTheWholeRange) {
  std::mt19937_64 rng(71);
  int checked = 0;
  std::vector<std::string> failures;
  for (uint32_t exp : {66362159u, 3321928703u, 100043u, 50804297u, 4294967291u}) {
    for (int bit_min = 1; bit_min <= 70; ++bit_min) {
      if (mpz_cmp(pow2_real(bit_min).get(), candidate_of(mpz(1ul), exp).get()) < 0) continue;
      const kernel_preinit pre = compute_preinit(exp, bit_min);
      std::vector<mpz> ks = {mpz(1ul), mpz(2ul), mpz(3ul)};  // from q = 2p+1
      mpz k0 = k_below(pow2_real(bit_min), exp);
      for (long d : {-4620l, -2310l, -1l, 0l, 1l}) {
        mpz k;
        if (d < 0) mpz_sub_ui(k.get(), k0.get(), static_cast<unsigned long>(-d));
        else mpz_add_ui(k.get(), k0.get(), static_cast<unsigned long>(d));
        ks.push_back(k);
      }
      const mpz k71 = k_below(pow2_real(71), exp);
      for (unsigned long d : {0ul, 1ul, 1000ul, 1000000ul}) {
        mpz k;
        mpz_add_ui(k.get(), k71.get(), d);
        ks.push_back(k);
      }
      mpz k_top = k_below(pow2_real(72), exp);
      ks.push_back(k_top);
      std::uniform_real_distribution<double> size(bit_min, 72);
      for (int i = 0; i < 100; ++i) ks.push_back(k_below(pow2_real(size(rng)), exp));
      for (const mpz& k : ks) {
        if (mpz_sgn(k.get()) <= 0) continue;
        int72 q{};
        const int72 r = tf_71_test::residue(exp, to_int72(k), pre.shiftcount, preinit_b144(pre.ln2b), q);
        ++checked;
        const mpz q_ref = candidate_of(k, exp);
        if (!(to_mpz(q) == q_ref) || !(to_mpz(r) == pow2_mod(exp, q_ref))) {
          if (failures.size() < 5)
            failures.push_back("exp " + std::to_string(exp) + " q " + q_ref.str() + " got " + to_mpz(r).str() +
                               " expected " + pow2_mod(exp, q_ref).str());
        }
      }
    }
  }
  EXPECT_TRUE(failures.empty()) << failures.size() << " mismatches, first: " << failures[0];
  EXPECT_GT(checked, 1000);
}

// 24-bit words of x with the top word holding everything from bit 48 up.
int72 to_int72_top(const mpz& x) {
  mpz top;
  mpz_fdiv_q_2exp(top.get(), x.get(), 48);
  return int72{word_of(x, 0, 24), word_of(x, 1, 24), static_cast<uint32_t>(mpz_get_ui(top.get()))};
}

// The 71-bit step keeps r below 3Q for Q = q * 2^z in (2^72, 2^73): at the
// input bound (r up to 3Q - 1, where the quotient estimate is worst), with Q
// just above 2^72 and just below 2^73, the result is r^2 * 2^bit mod Q plus a
// multiple of Q, below 3Q; so is the start from the largest b, and the finish
// from r = 3Q - 1 is fully reduced mod q.
TEST(Step71, StaysExactAtItsInputBound) {
  std::mt19937_64 rng(7172);
  int checked = 0;
  std::vector<std::string> failures;
  auto check = [&](const char* what, const mpz& got, const mpz& expected_mod, const mpz& modulus, const mpz& bound) {
    mpz g_mod;
    mpz_mod(g_mod.get(), got.get(), modulus.get());
    ++checked;
    if (!(g_mod == expected_mod) || mpz_cmp(got.get(), bound.get()) >= 0) {
      if (failures.size() < 5)
        failures.push_back(std::string(what) + " modulus " + modulus.str() + ": got " + got.str() + ", expected " +
                           expected_mod.str() + " mod it, below " + bound.str());
    }
  };
  for (uint32_t exp : {66362159u, 4294967291u, 100043u}) {
    std::vector<mpz> ks = {mpz(1ul), mpz(2ul)};
    for (int bits = 19; bits <= 72; ++bits) {
      mpz k = k_below(pow2_real(bits), exp);  // q just below 2^bits: Q just below 2^73
      if (mpz_sgn(k.get()) <= 0) continue;
      ks.push_back(k);
      if (bits == 72) break;
      mpz_add_ui(k.get(), k.get(), 1);  // just above: Q just above 2^72
      ks.push_back(k);
      ks.push_back(k_below(pow2_real(bits + std::uniform_real_distribution<double>(0, 1)(rng)), exp));
    }
    for (const mpz& k : ks) {
      const tf_71_test::modulus m = tf_71_test::setup(exp, to_int72(k), 0);
      const mpz Q = to_mpz(m.Q), q = candidate_of(k, exp);
      mpz Q3;
      mpz_mul_ui(Q3.get(), Q.get(), 3);
      std::vector<mpz> rs;
      for (unsigned long back : {1ul, 2ul, 3ul}) {
        mpz r;
        mpz_sub_ui(r.get(), Q3.get(), back);
        rs.push_back(r);
      }
      for (int i = 0; i < 3; ++i) {
        const uint32_t w[3] = {static_cast<uint32_t>(rng()), static_cast<uint32_t>(rng()),
                               static_cast<uint32_t>(rng())};
        mpz r = mpz_from_words(w, 3);
        mpz_mod(r.get(), r.get(), Q3.get());
        rs.push_back(r);
      }
      for (const mpz& r : rs) {
        for (uint32_t bit : {0u, 1u}) {
          mpz expected;
          mpz_mul(expected.get(), r.get(), r.get());
          mpz_mul_2exp(expected.get(), expected.get(), bit);
          mpz_mod(expected.get(), expected.get(), Q.get());
          check("step", to_mpz(tf_71_test::step(m, to_int72_top(r), bit)), expected, Q, Q3);
        }
      }
      mpz r_top, r_top_mod_q;
      mpz_sub_ui(r_top.get(), Q3.get(), 1);
      mpz_mod(r_top_mod_q.get(), r_top.get(), q.get());
      check("finish", to_mpz(tf_71_test::finish(m, to_int72_top(r_top))), r_top_mod_q, q, q);
      for (uint32_t ln2b : {20u, 71u, 72u, 73u, 139u, 143u}) {
        mpz b, b_mod;
        mpz_setbit(b.get(), ln2b);
        mpz_mod(b_mod.get(), b.get(), Q.get());
        check("start", to_mpz(tf_71_test::start(m, preinit_b144(ln2b))), b_mod, Q, Q3);
      }
    }
  }
  EXPECT_TRUE(failures.empty()) << failures.size() << " failures, first: " << failures[0];
  EXPECT_GT(checked, 5000);
}

// The 71-bit kernel's reciprocal floor(2^150 / Q) for 2^72 < Q < 2^73: at the
// ends of the range, around the steps of Q's top word (where the float
// estimate of Q changes) and at random.
TEST(Reciprocal150, EqualsGmpQuotient) {
  std::mt19937_64 rng(150);
  std::vector<mpz> Qs;
  for (unsigned long top : {1ul << 24, (1ul << 24) + 1, (1ul << 24) + 2, 3ul << 23, (1ul << 25) - 2,
                            (1ul << 25) - 1, 1ul << 25}) {
    mpz base;  // top * 2^48
    mpz_set_ui(base.get(), top);
    mpz_mul_2exp(base.get(), base.get(), 48);
    for (long d : {-2l, -1l, 1l, 2l, 12345l}) {
      mpz Q;
      if (d < 0) mpz_sub_ui(Q.get(), base.get(), static_cast<unsigned long>(-d));
      else mpz_add_ui(Q.get(), base.get(), static_cast<unsigned long>(d));
      if (mpz_sizeinbase(Q.get(), 2) == 73) Qs.push_back(Q);
    }
  }
  for (int i = 0; i < 20000; ++i) {
    const uint32_t w[3] = {static_cast<uint32_t>(rng()) & 0xFFFFFFu, static_cast<uint32_t>(rng()) & 0xFFFFFFu,
                           (static_cast<uint32_t>(rng()) & 0xFFFFFFu) | 0x1000000u};
    Qs.push_back(mpz_from_words(w, 3, 24));
  }
  int bad = 0;
  for (const mpz& Q : Qs) {
    mpz expected, two150;
    mpz_setbit(two150.get(), 150);
    mpz_fdiv_q(expected.get(), two150.get(), Q.get());
    const int72 mu = reciprocal150(to_int72_top(Q));
    if (!(to_mpz(mu) == expected) && ++bad <= 3) ADD_FAILURE() << "Q " << Q.str() << " got " << to_mpz(mu).str();
  }
  EXPECT_EQ(bad, 0);
}

}  // namespace

namespace {

// The candidate reciprocal floor(2^191 / n) for 2^95 < n < 2^96, the base of
// every kernel's Barrett step, at the ends of its range and at random.
TEST(Reciprocal191, EqualsGmpQuotient) {
  std::mt19937_64 rng(191);
  std::vector<mpz> ns;
  mpz lo, hi;
  mpz_ui_pow_ui(lo.get(), 2, 95);
  mpz_ui_pow_ui(hi.get(), 2, 96);
  for (unsigned long d : {1ul, 2ul, 3ul, 12345ul}) {
    mpz a, b;
    mpz_add_ui(a.get(), lo.get(), d);
    mpz_sub_ui(b.get(), hi.get(), d);
    ns.push_back(a);
    ns.push_back(b);
  }
  // Where the float estimate of n's top word is furthest above n (its low
  // bits all ones or all zeros below a step), with the low words at both ends.
  for (uint32_t top : {0x80000000u, 0x800000FFu, 0x80000100u, 0xBFFFFFFFu, 0xFFFFFF00u, 0xFFFFFFFEu}) {
    for (uint32_t low : {0u, 0xFFFFFFFFu}) {
      const uint32_t w[3] = {low | 1u, low, top};
      ns.push_back(mpz_from_words(w, 3));
    }
  }
  for (int i = 0; i < 20000; ++i) {
    const uint32_t w[3] = {static_cast<uint32_t>(rng()), static_cast<uint32_t>(rng()),
                           static_cast<uint32_t>(rng()) | 0x80000000u};
    ns.push_back(mpz_from_words(w, 3));
  }
  int bad = 0;
  for (const mpz& n : ns) {
    mpz expected, two191;
    mpz_ui_pow_ui(two191.get(), 2, 191);
    mpz_fdiv_q(expected.get(), two191.get(), n.get());
    const int96 v = reciprocal191(to_int96(n));
    if (!(to_mpz(v) == expected) && ++bad <= 3) ADD_FAILURE() << "n " << n.str() << " got " << to_mpz(v).str();
  }
  EXPECT_EQ(bad, 0);
}

// mu = floor(2^M / q) for the windows the kernels use: q at both ends of the
// normalising shift (2^63 < q < 2^64 moves q by a whole word) and of mu's
// shift, and at random.
TEST(BarrettMu, EqualsGmpQuotient) {
  std::mt19937_64 rng(7);
  int bad = 0;
  for (int bits = 64; bits <= 80; ++bits) {
    for (int end = 0; end < 2; ++end) {
      mpz q;  // just above 2^(bits-1), or just below 2^bits
      mpz_setbit(q.get(), end ? bits : bits - 1);
      if (end) mpz_sub_ui(q.get(), q.get(), 1);
      else mpz_add_ui(q.get(), q.get(), 1);
      for (uint32_t M : {159u, static_cast<uint32_t>(bits + 94)}) {
        if (M < 159 || (M == 159 && bits > 78)) continue;
        mpz expected, p;
        mpz_ui_pow_ui(p.get(), 2, M);
        mpz_fdiv_q(expected.get(), p.get(), q.get());
        const int96 mu = barrett_mu(to_int96(q), M);
        if (!(to_mpz(mu) == expected) && ++bad <= 3) ADD_FAILURE() << "q " << q.str() << " M " << M;
      }
    }
  }
  for (int i = 0; i < 20000; ++i) {
    const int bits = 64 + static_cast<int>(rng() % 30);  // q of 64..93 bits
    const uint32_t M = static_cast<uint32_t>(i % 2 ? 159 : bits + 95 - 1);  // S = 63, or S = bits - 2
    mpz q = pow2_real(bits - 1 + std::uniform_real_distribution<double>(0.0001, 0.9999)(rng));
    mpz_setbit(q.get(), 0);
    if (M == 159 && bits > 80) continue;
    mpz expected, p;
    mpz_ui_pow_ui(p.get(), 2, M);
    mpz_fdiv_q(expected.get(), p.get(), q.get());
    const int96 mu = barrett_mu(to_int96(q), M);
    if (!(to_mpz(mu) == expected) && ++bad <= 3) ADD_FAILURE() << "q " << q.str() << " M " << M;
  }
  EXPECT_EQ(bad, 0);
}

// b mod q by a shift of mu for b = 2^L, every L the window S allows (below
// S + 96): congruent and below 2q, for q just above 2^S, around powers of two
// and up to 2^95, with S = 63 and the one-bit stages' S = 64 + t.
TEST(BarrettRemPow2, BelowTwiceTheModulusForEveryPower) {
  std::mt19937_64 rng(2);
  int bad = 0, checked = 0;
  for (uint32_t t : {31u, 1u, 2u, 13u, 21u, 26u, 27u}) {
    const uint32_t W = t == 31 ? 1 : 2, S = 32 * W + t;
    std::vector<mpz> qs;
    mpz lowest;
    mpz_setbit(lowest.get(), S);
    mpz_add_ui(lowest.get(), lowest.get(), 1);
    qs.push_back(lowest);
    for (uint32_t bits = S + 1; bits <= 95; ++bits) {
      mpz below, above;
      mpz_setbit(below.get(), bits);
      mpz_sub_ui(below.get(), below.get(), 1);
      mpz_setbit(above.get(), bits - 1);
      mpz_add_ui(above.get(), above.get(), 1);
      qs.push_back(below);
      qs.push_back(above);
      qs.push_back(pow2_real(bits - 1 + std::uniform_real_distribution<double>(0.01, 0.99)(rng)));
    }
    for (mpz& q : qs) {
      mpz_setbit(q.get(), 0);
      const int96 mu = barrett_mu(to_int96(q), S + 96);
      for (uint32_t L = 0; L < S + 96; ++L) {
        uint32_t w[6] = {};
        w[L / 32] = 1u << (L % 32);
        const int192 b{w[0], w[1], w[2], w[3], w[4], w[5]};
        const int96 r =
            W == 1 ? barrett_rem_pow2<1>(b, to_int96(q), mu, t) : barrett_rem_pow2<2>(b, to_int96(q), mu, t);
        mpz expected, limit;
        mpz_setbit(expected.get(), L);
        mpz_mod(expected.get(), expected.get(), q.get());
        mpz got = to_mpz(r), got_mod;
        mpz_mod(got_mod.get(), got.get(), q.get());
        mpz_mul_2exp(limit.get(), q.get(), 1);
        ++checked;
        if ((!(got_mod == expected) || mpz_cmp(got.get(), limit.get()) >= 0) && ++bad <= 3)
          ADD_FAILURE() << "S " << S << " q " << q.str() << " L " << L << " got " << got.str();
      }
    }
  }
  EXPECT_EQ(bad, 0);
  EXPECT_GT(checked, 50000);
}

}  // namespace

namespace {

// One powering step at the edge of its input bound: with the residue at the
// largest value its kernel's reduction level lets through (3q - 1, 2q - 1 or
// q - 1) and q at both ends of the kernel's range, the step must give a value
// congruent to r^2 * 2^bit, within the same bound, for both exponent bits.
// The worst case of the quotient estimate lies there, where random
// residues seldom go.
struct step_check {
  int checked = 0;
  std::vector<std::string> failures;

  // Test's step on r (taken modulo `bound * modulus`) and on the edge values
  // just below that bound, for modulus n (q, or Q = q * 2^z for a mul32 kernel)
  // and the launch's bit_max64.
  template <class Test, class Modulus>
  void run(const char* name, const Modulus& m, const mpz& n, uint32_t bound, int bit_max64, std::mt19937_64& rng) {
    mpz limit;
    mpz_mul_ui(limit.get(), n.get(), bound);
    std::vector<mpz> rs;
    for (unsigned long back : {1ul, 2ul, 3ul}) {
      mpz r;
      mpz_sub_ui(r.get(), limit.get(), back);
      rs.push_back(r);
    }
    for (int i = 0; i < 4; ++i) {
      const uint32_t w[3] = {static_cast<uint32_t>(rng()), static_cast<uint32_t>(rng()),
                             static_cast<uint32_t>(rng())};
      mpz r = mpz_from_words(w, 3);
      mpz_mod(r.get(), r.get(), limit.get());
      rs.push_back(r);
    }
    for (const mpz& r : rs) {
      for (uint32_t bit : {0u, 1u}) {
        const int96 got = tf_step<Test>(m, to_int96(r), bit, bit_max64);
        mpz expected;
        mpz_mul(expected.get(), r.get(), r.get());
        mpz_mul_2exp(expected.get(), expected.get(), bit);
        mpz_mod(expected.get(), expected.get(), n.get());
        mpz g = to_mpz(got), g_mod;
        mpz_mod(g_mod.get(), g.get(), n.get());
        ++checked;
        if (!(g_mod == expected) || mpz_cmp(g.get(), limit.get()) >= 0) {
          if (failures.size() < 5)
            failures.push_back(std::string(name) + " modulus " + n.str() + " r " + r.str() + " bit " +
                               std::to_string(bit) + ": got " + g.str() + ", expected " + expected.str() +
                               " below " + limit.str());
        }
      }
    }
  }
};

template <class Test>
void check_barrett_steps(const char* name, uint32_t bound, int bit_min_lo, int bit_min_hi, double top_fixed,
                         double top_c, step_check& check) {
  std::mt19937_64 rng(bound * 1000 + bit_min_lo);
  for (uint32_t exp : {66362159u, 4294967291u, 100043u}) {
    for (int bit_min = bit_min_lo; bit_min <= bit_min_hi; ++bit_min) {
      // A hair below the documented top: a half-integer power of two, rounded
      // as a double, can land just above the true bound.
      const double top = (top_fixed > 0 ? top_fixed : std::min(96.0, (bit_min + top_c) / 2)) - 1e-9;
      std::vector<mpz> ks;
      // The lowest candidates: 2^63 for the kernels whose window is fixed,
      // else the margin below 2^bit_min.
      mpz k_low = top_fixed > 0 ? k_below(pow2_real(63), exp) : k_below(pow2_real(bit_min), exp);
      if (top_fixed > 0) mpz_add_ui(k_low.get(), k_low.get(), 1);
      else mpz_sub_ui(k_low.get(), k_low.get(), 4620);
      ks.push_back(k_low);
      ks.push_back(k_below(pow2_real(bit_min), exp));
      mpz k_top = k_below(pow2_real(top), exp);
      ks.push_back(k_top);
      mpz_sub_ui(k_top.get(), k_top.get(), 1);
      ks.push_back(k_top);
      std::uniform_real_distribution<double> size(bit_min, top);
      for (int i = 0; i < 4; ++i) ks.push_back(k_below(pow2_real(size(rng)), exp));
      for (const mpz& k : ks) {
        const auto m = Test::setup(exp, to_int96(k), kernel_bit_max64(bit_min));
        check.run<Test>(name, m, candidate_of(k, exp), bound, kernel_bit_max64(bit_min), rng);
      }
    }
  }
}

TEST(StepBound, BarrettStepsStayExactAtTheirInputBound) {
  step_check check;
  check_barrett_steps<tf_barrett76_test>("barrett76", 3, 64, 75, 77.4, 0, check);
  check_barrett_steps<tf_barrett77_test>("barrett77", 2, 64, 76, 78.0, 0, check);
  check_barrett_steps<tf_barrett79_test>("barrett79", 1, 64, 78, 79.5, 0, check);
  check_barrett_steps<tf_barrett87_test>("barrett87", 3, 65, 86, 0, 90.8, check);
  check_barrett_steps<tf_barrett88_test>("barrett88", 2, 65, 87, 0, 92.0, check);
  check_barrett_steps<tf_barrett92_test>("barrett92", 1, 65, 91, 0, 94.0, check);
  EXPECT_TRUE(check.failures.empty()) << check.failures.size() << " failures, first: " << check.failures[0];
  EXPECT_GT(check.checked, 10000);
}

// The mul32 kernels step modulo Q = q * 2^z: 75 bits keeps r below 4Q, 95
// bits below Q, for any q up to 2^76 or 2^96.
TEST(StepBound, Mul32StepsStayExactAtTheirInputBound) {
  step_check check;
  std::mt19937_64 rng(75);
  for (uint32_t exp : {66362159u, 4294967291u, 100043u}) {
    for (double bits = 33.5; bits < 96; bits += 0.5) {
      mpz k = k_below(pow2_real(bits), exp);
      if (mpz_sgn(k.get()) <= 0) continue;
      const mpz q = candidate_of(k, exp);
      if (bits < 76) {
        const auto m = tf_75_test::setup(exp, to_int96(k), 0);
        check.run<tf_75_test>("75bit", m, to_mpz(m.Q), 4, 0, rng);
      }
      const auto m = tf_95_test::setup(exp, to_int96(k), 0);
      check.run<tf_95_test>("95bit", m, to_mpz(m.Q), 1, 0, rng);
    }
    // Q at the top of its range: q just below 2^76 and 2^96.
    for (double bits : {76.0, 96.0}) {
      const mpz k = k_below(pow2_real(bits), exp);
      if (bits == 76.0) {
        const auto m = tf_75_test::setup(exp, to_int96(k), 0);
        check.run<tf_75_test>("75bit", m, to_mpz(m.Q), 4, 0, rng);
      }
      const auto m = tf_95_test::setup(exp, to_int96(k), 0);
      check.run<tf_95_test>("95bit", m, to_mpz(m.Q), 1, 0, rng);
    }
  }
  EXPECT_TRUE(check.failures.empty()) << check.failures.size() << " failures, first: " << check.failures[0];
  EXPECT_GT(check.checked, 3000);
}

}  // namespace
