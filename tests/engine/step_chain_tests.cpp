// The GPU's carry chains of the powering steps (the PTX texts of
// tf_step_chains.h and tf_arith.h), run through the PTX interpreter against
// GMP on words that make carries run far: all ones, zeros, single top or
// bottom bits and random words. The chains whose comments say that no carry
// is ever lost are checked to drop none; the high products also equal their
// host forms word for word, so that both sides compute the same quotient.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "engine/tf_96bit_core.h"
#include "engine/tf_arith.h"
#include "engine/tf_step_chains.h"
#include "ptx_interpreter.h"
#include "test_names.h"
#include "tf_gmp_util.h"

namespace {

class word_source {
 public:
  explicit word_source(uint64_t seed) : rng_(seed) {}
  uint32_t word() {
    static const uint32_t special[] = {0, 1, 0xFFFFFFFFu, 0xFFFFFFFEu, 0x80000000u, 0x7FFFFFFFu};
    const uint32_t pick = static_cast<uint32_t>(rng_() % 10);
    return pick < 6 ? special[pick] : static_cast<uint32_t>(rng_());
  }
  int96 value96() { return int96{word(), word(), word()}; }
  std::vector<uint32_t> words(int n) {
    std::vector<uint32_t> w;
    for (int i = 0; i < n; ++i) w.push_back(word());
    return w;
  }

 private:
  std::mt19937_64 rng_;
};

std::vector<uint32_t> words(int96 x) { return {x.limb0, x.limb1, x.limb2}; }

mpz value_of(const std::vector<uint32_t>& w, size_t first, size_t n) {
  return mpz_from_words(w.data() + first, static_cast<int>(n));
}

mpz mod_pow2(mpz x, unsigned bits) {
  mpz_fdiv_r_2exp(x.get(), x.get(), bits);
  return x;
}

// One chain: its text, its outputs (all early clobber: the leaves bind them
// so), how many input words a word source draws and what the chain's
// contract makes of them (where it has one), and the check of one run.
struct chain_case {
  std::string name;
  const char* ptx;
  int outputs, inputs;
  bool drops_no_carry;
  std::function<void(std::vector<uint32_t>& in)> shape;
  // Empty when the outputs are right, else what is wrong.
  std::function<std::string(const std::vector<uint32_t>& in, const std::vector<uint32_t>& out)> check;
};

// A failing case prints its name, not its bytes.
void PrintTo(const chain_case& c, std::ostream* os) { *os << c.name; }

std::string expect_value(const mpz& got, const mpz& want) {
  return got == want ? "" : "got " + got.str() + ", want " + want.str();
}

// floor(a * b / 2^96) - got must lie in 0..max_short, and got must equal the host form.
std::function<std::string(const std::vector<uint32_t>&, const std::vector<uint32_t>&)> high_product_check(
    int max_short, int96 (*host)(int96, int96)) {
  return [max_short, host](const std::vector<uint32_t>& in, const std::vector<uint32_t>& out) -> std::string {
    mpz exact;
    mpz_mul(exact.get(), value_of(in, 0, 3).get(), value_of(in, 3, 3).get());
    mpz_fdiv_q_2exp(exact.get(), exact.get(), 96);
    const mpz got = value_of(out, 0, 3);
    mpz short_by;
    mpz_sub(short_by.get(), exact.get(), got.get());
    if (mpz_sgn(short_by.get()) < 0 || mpz_cmp_ui(short_by.get(), static_cast<unsigned long>(max_short)) > 0) {
      return "short of floor(a*b/2^96) by " + short_by.str();
    }
    const int96 want = host(int96{in[0], in[1], in[2]}, int96{in[3], in[4], in[5]});
    return expect_value(got, to_mpz(want));
  };
}

// r - m mod 2^(32n) in words 0..n-1 and the borrow mask in word n, for r and m of n words.
std::function<std::string(const std::vector<uint32_t>&, const std::vector<uint32_t>&)> borrow_mask_check(int n) {
  return [n](const std::vector<uint32_t>& in, const std::vector<uint32_t>& out) -> std::string {
    const size_t w = static_cast<size_t>(n);
    const mpz r = value_of(in, 0, w), m = value_of(in, w, w);
    mpz want;
    mpz_sub(want.get(), r.get(), m.get());
    if (out[w] != (mpz_cmp(r.get(), m.get()) < 0 ? 0xFFFFFFFFu : 0)) return "wrong borrow mask";
    return expect_value(value_of(out, 0, w), mod_pow2(want, 32 * n));
  };
}

// x + a * n mod 2^(32w) for x and n of w words and a of three.
std::function<std::string(const std::vector<uint32_t>&, const std::vector<uint32_t>&)> mad_low_check(int w) {
  return [w](const std::vector<uint32_t>& in, const std::vector<uint32_t>& out) {
    const size_t x_words = static_cast<size_t>(w), n_words = x_words;
    mpz want;
    mpz_mul(want.get(), value_of(in, x_words, 3).get(), value_of(in, x_words + 3, n_words).get());
    mpz_add(want.get(), want.get(), value_of(in, 0, x_words).get());
    return expect_value(value_of(out, 0, x_words), mod_pow2(want, 32 * w));
  };
}

// -x mod 2^(32w) for x of three words.
std::function<std::string(const std::vector<uint32_t>&, const std::vector<uint32_t>&)> negation_check(int w) {
  return [w](const std::vector<uint32_t>& in, const std::vector<uint32_t>& out) {
    mpz want;
    mpz_neg(want.get(), value_of(in, 0, 3).get());
    return expect_value(value_of(out, 0, static_cast<size_t>(w)), mod_pow2(want, 32 * w));
  };
}

std::string square_check(const std::vector<uint32_t>& in, const std::vector<uint32_t>& out) {
  mpz want;
  mpz_mul(want.get(), value_of(in, 0, 3).get(), value_of(in, 0, 3).get());
  return expect_value(value_of(out, 0, 6), want);
}

const std::vector<chain_case>& chains() {
  static const std::vector<chain_case> list = {
      {"sqr96_below94", MW_PTX_SQR96_BELOW94, 6, 3, true,
       [](std::vector<uint32_t>& in) {
         in[2] &= 0x3FFFFFFFu;  // a < 2^94, and 2*a.limb2 after it
         in.push_back(in[2] << 1);
       },
       square_check},
      {"sqr96", MW_PTX_SQR96, 6, 3, true, nullptr, square_check},
      {"mul96_high_approx", STEP_PTX_MUL96_HIGH_APPROX, 3, 6, true, nullptr,
       high_product_check(1, mul96_high_approx)},
      {"mul96_high_coarse", STEP_PTX_MUL96_HIGH_COARSE, 3, 6, true, nullptr,
       high_product_check(3, mul96_high_coarse)},
      {"mul97_high_approx", STEP_PTX_MUL97_HIGH_APPROX, 3, 7, false, [](std::vector<uint32_t>& in) { in[6] &= 1; },
       [](const std::vector<uint32_t>& in, const std::vector<uint32_t>& out) {
         // (a + top * 2^96) * b / 2^96, or one less, mod 2^96; and the host form.
         mpz a = value_of(in, 0, 3), exact;
         if (in[6]) mpz_setbit(a.get(), 96);
         mpz_mul(exact.get(), a.get(), value_of(in, 3, 3).get());
         mpz_fdiv_q_2exp(exact.get(), exact.get(), 96);
         mpz got_or_one_more = value_of(out, 0, 3);
         const mpz exact96 = mod_pow2(exact, 96);
         if (!(got_or_one_more == exact96)) {
           mpz_add_ui(got_or_one_more.get(), got_or_one_more.get(), 1);
           if (!(mod_pow2(got_or_one_more, 96) == exact96)) return std::string("more than one short");
         }
         const int96 want = step_mul97_high_approx(int96{in[0], in[1], in[2]}, in[6], int96{in[3], in[4], in[5]});
         return expect_value(value_of(out, 0, 3), to_mpz(want));
       }},
      {"neg96", STEP_PTX_NEG96, 3, 3, false, nullptr, negation_check(3)},
      {"mad96_low", STEP_PTX_MAD96_LOW, 3, 9, false, nullptr, mad_low_check(3)},
      {"neg128", STEP_PTX_NEG128, 4, 3, false, nullptr, negation_check(4)},
      {"mad128_low", STEP_PTX_MAD128_LOW, 4, 11, false, nullptr, mad_low_check(4)},
      {"sub128_mask", STEP_PTX_SUB128_MASK, 5, 8, false, nullptr, borrow_mask_check(4)},
      {"sub96_mask", STEP_PTX_SUB96_MASK, 4, 6, false, nullptr, borrow_mask_check(3)},
  };
  return list;
}

class StepChain : public ::testing::TestWithParam<chain_case> {};

TEST_P(StepChain, EqualsGmpOnCarryHeavyWords) {
  const chain_case& c = GetParam();
  word_source ws(0x5eed + c.outputs);
  const std::vector<bool> early_clobber(static_cast<size_t>(c.outputs), true);
  for (int i = 0; i < 20000; ++i) {
    std::vector<uint32_t> in = ws.words(c.inputs);
    if (c.shape) c.shape(in);
    const ptx_run run = run_ptx(c.ptx, early_clobber, in);
    const std::string wrong = c.check(in, run.outputs);
    ASSERT_EQ(wrong, "") << "case " << i;
    if (c.drops_no_carry) {
      ASSERT_EQ(run.dropped_carries, 0) << "case " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Chains, StepChain, ::testing::ValuesIn(chains()), name_field());

// The GPU's two-statement forms of the leaves: x - a*b as the negation and
// the multiply-add, csub96 as the masked borrow chain and the select.
TEST(StepChainLeaves, SubtractedLowProductAndConditionalSubtractionEqualGmp) {
  word_source ws(96);
  const std::vector<bool> three(3, true), four(4, true);
  for (int i = 0; i < 20000; ++i) {
    const int96 x = ws.value96(), a = ws.value96(), b = ws.value96();
    const std::vector<uint32_t> n = run_ptx(STEP_PTX_NEG96, three, words(b)).outputs;
    std::vector<uint32_t> in = words(x);
    for (uint32_t w : words(a)) in.push_back(w);
    for (uint32_t w : n) in.push_back(w);
    mpz want;
    mpz_mul(want.get(), to_mpz(a).get(), to_mpz(b).get());
    mpz_sub(want.get(), to_mpz(x).get(), want.get());
    ASSERT_EQ(expect_value(value_of(run_ptx(STEP_PTX_MAD96_LOW, three, in).outputs, 0, 3), mod_pow2(want, 96)), "");

    std::vector<uint32_t> rq = words(x);
    for (uint32_t w : words(b)) rq.push_back(w);
    const std::vector<uint32_t> d = run_ptx(STEP_PTX_SUB96_MASK, four, rq).outputs;
    const uint32_t keep = d[3];
    const std::vector<uint32_t> picked = {select_by_mask(keep, x.limb0, d[0]), select_by_mask(keep, x.limb1, d[1]),
                                          select_by_mask(keep, x.limb2, d[2])};
    mpz csub = to_mpz(x);
    if (mpz_cmp(csub.get(), to_mpz(b).get()) >= 0) mpz_sub(csub.get(), csub.get(), to_mpz(b).get());
    ASSERT_EQ(expect_value(value_of(picked, 0, 3), csub), "");
    ASSERT_TRUE(to_mpz(csub96(x, b)) == csub);
  }
}

// The same one word wider (the 95-bit step): x - a*b mod 2^128 for every b,
// 0 included, and the doubling 2^bit * r mod Q for r < Q as the GPU forms it:
// r << bit in 97 bits (funnel shifts), then Q taken off where it fits.
TEST(StepChainLeaves, WideLowProductAndDoublingEqualGmp) {
  word_source ws(128);
  const std::vector<bool> four(4, true), five(5, true);
  auto funnel_left = [](uint32_t lo, uint32_t hi, uint32_t s) {
    return static_cast<uint32_t>((((static_cast<uint64_t>(hi) << 32) | lo) << s) >> 32);
  };
  for (int i = 0; i < 20000; ++i) {
    const std::vector<uint32_t> x = {ws.word(), ws.word(), ws.word(), ws.word()};
    const int96 a = ws.value96(), b = i % 100 == 0 ? int96{0, 0, 0} : ws.value96();
    std::vector<uint32_t> in = x;
    for (uint32_t w : words(a)) in.push_back(w);
    for (uint32_t w : run_ptx(STEP_PTX_NEG128, four, words(b)).outputs) in.push_back(w);
    mpz want;
    mpz_mul(want.get(), to_mpz(a).get(), to_mpz(b).get());
    mpz_sub(want.get(), value_of(x, 0, 4).get(), want.get());
    ASSERT_EQ(expect_value(value_of(run_ptx(STEP_PTX_MAD128_LOW, four, in).outputs, 0, 4), mod_pow2(want, 128)),
              "");

    // Q in (2^95, 2^96), r < Q.
    int96 Q = ws.value96();
    Q.limb2 |= 0x80000000u;
    const mpz Qz = to_mpz(Q);
    mpz rz = to_mpz(ws.value96());
    mpz_fdiv_r(rz.get(), rz.get(), Qz.get());
    const int96 r = to_int96(rz);
    for (uint32_t bit = 0; bit < 2; ++bit) {
      std::vector<uint32_t> tq = {r.limb0 << bit, funnel_left(r.limb0, r.limb1, bit), funnel_left(r.limb1, r.limb2, bit),
                                  funnel_left(r.limb2, 0, bit)};
      for (uint32_t w : words(Q)) tq.push_back(w);
      tq.push_back(0);
      const std::vector<uint32_t> d = run_ptx(STEP_PTX_SUB128_MASK, five, tq).outputs;
      const uint32_t keep = d[4];
      const std::vector<uint32_t> doubled = {select_by_mask(keep, tq[0], d[0]), select_by_mask(keep, tq[1], d[1]),
                                             select_by_mask(keep, tq[2], d[2])};
      mpz twice;
      mpz_mul_2exp(twice.get(), rz.get(), bit);
      mpz_fdiv_r(twice.get(), twice.get(), Qz.get());
      ASSERT_EQ(expect_value(value_of(doubled, 0, 3), twice), "") << "bit " << bit;
      ASSERT_TRUE(to_mpz(mul32_95_double_by_bit(r, bit, Q)) == twice) << "bit " << bit;
    }
  }
}

// The interpreter's own rules, on small texts.
TEST(PtxInterpreter, CarriesBorrowsAndOperandRules) {
  const std::vector<bool> one(1, true), two(2, true);
  // A carry out of add.cc reaches addc; a borrow out of sub.cc reaches subc.
  EXPECT_EQ(run_ptx("add.cc.u32 %0, %2, %3;\n\taddc.u32 %1, 0, 0;", two, {0xFFFFFFFFu, 1}).outputs,
            (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(run_ptx("sub.cc.u32 %0, %2, %3;\n\tsubc.u32 %1, 0, 0;", two, {0, 1}).outputs,
            (std::vector<uint32_t>{0xFFFFFFFFu, 0xFFFFFFFFu}));
  EXPECT_EQ(run_ptx("mul.hi.u32 %0, %1, %2;", one, {0xFFFFFFFFu, 0xFFFFFFFFu}).outputs,
            (std::vector<uint32_t>{0xFFFFFFFEu}));
  // A lost carry is counted.
  EXPECT_EQ(run_ptx("add.u32 %0, %1, %2;", one, {0xFFFFFFFFu, 1}).dropped_carries, 1);
  // A carry that no .cc instruction of the statement set.
  EXPECT_THROW(run_ptx("addc.u32 %0, %1, 0;", one, {1}), std::runtime_error);
  // An output that may share an input's register is written too early.
  EXPECT_THROW(run_ptx("mov.u32 %0, %1;\n\tadd.u32 %0, %0, %2;", {false}, {1, 2}), std::runtime_error);
  EXPECT_NO_THROW(run_ptx("mov.u32 %0, %1;\n\tadd.u32 %0, %0, %2;", {true}, {1, 2}));
  // An output read before it is written.
  EXPECT_THROW(run_ptx("add.u32 %0, %0, %1;", one, {1}), std::runtime_error);
}

}  // namespace
