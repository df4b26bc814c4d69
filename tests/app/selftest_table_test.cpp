// Checks every row of the build's self-test table with GMP (exponent prime,
// q = 2kp+1 in its bit level, q mod 8, 2^p mod q, the two prime factors of a
// composite row) and the table's layout: row count, index ranges, bounds and
// the fixed rows that the short test addresses.
#include <gmp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/selftest_table.h"
#include "app/selftest_table_composites.h"

namespace {

#ifdef WAGSTAFF
constexpr bool wagstaff = true;
constexpr int rows = 1591;
const auto& composites = wagstaff_composites;
#else
constexpr bool wagstaff = false;
constexpr int rows = 2867;
const auto& composites = mersenne_composites;
#endif

// Largest prime that can sieve a candidate: the CPU sieve's 200000th prime;
// the GPU sieve runs only on exponents above all of its primes.
constexpr unsigned long largest_sieve_prime = 2750159;

class mpz {
 public:
  mpz() { mpz_init(v_); }
  explicit mpz(uint64_t x) : mpz() { mpz_import(v_, 1, 1, sizeof(x), 0, 0, &x); }
  ~mpz() { mpz_clear(v_); }
  mpz(const mpz&) = delete;
  mpz& operator=(const mpz&) = delete;
  mpz_ptr get() { return v_; }

 private:
  mpz_t v_;
};

// q = 2kp+1.
void factor_of(mpz_ptr q, uint64_t k, uint32_t p) {
  mpz kk(k);
  mpz_mul_ui(q, kk.get(), p);
  mpz_mul_2exp(q, q, 1);
  mpz_add_ui(q, q, 1);
}

// 1 when q divides 2^p-1 (Mersenne) or 2^p+1 (Wagstaff).
bool divides_number(mpz_ptr q, uint32_t p) {
  mpz x(2), e(p);
  mpz_powm(x.get(), x.get(), e.get(), q);
  if (wagstaff) {
    mpz_add_ui(x.get(), x.get(), 1);
    mpz_mod(x.get(), x.get(), q);
    return mpz_sgn(x.get()) == 0;
  }
  return mpz_cmp_ui(x.get(), 1) == 0;
}

const composite_row* composite_at(int index) {
  for (const composite_row& c : composites) {
    if (c.index == index) return &c;
  }
  return nullptr;
}

struct fixed_row {
  int index;
  uint32_t exponent;
  int bit_min;
  uint64_t k;
};

// The rows that the short test and the table's bounds name.
#ifdef WAGSTAFF
const fixed_row fixed_rows[] = {
    {0, 6100483, 25, 3},
    {2, 6050381, 23, 1},
    {26, 9119023, 61, 127432480740ull},
    {1000, 8838391, 69, 54532772882024ull},
    {1078, 8986573, 70, 130794482529660ull},
    {1290, 8291839, 74, 2007968985640827ull},
    {1291, 8334617, 74, 2031542075750565ull},
    {1292, 9189623, 74, 1852203981465060ull},
    {1566, 8115403, 85, 4456920670191405432ull},
    {1577, 9003227, 86, 6728051548627937700ull},
    {1587, 8111759, 87, 16907949315317640544ull},
    {1588, 8955971, 87, 16041187235098685160ull},
    {1590, 9151523, 87, 16089953733123135060ull},
};
#else
const fixed_row fixed_rows[] = {
    {0, 50804297, 67, 1777608657747ull},
    {2, 49635893, 67, 2822192209735ull},
    {25, 51375383, 69, 6940180143997ull},
    {57, 47644171, 70, 24735972078953ull},
    {70, 51038681, 71, 40470748619263ull},
    {88, 53076719, 73, 120985819416700ull},
    {106, 53123843, 74, 341136139967028ull},
    {210, 51612269, 90, 17856408109488433059ull},
    {1547, 3321928703u, 90, 216815004777177520ull},
    {1552, 3321931973u, 92, 1239904465059470560ull},
    {1556, 3321928619u, 94, 5842180456452690237ull},
    {2597, 100043, 17, 1},
    {2866, 500953, 79, 895189023449202923ull},
};
#endif

// An index range of the table with the bounds of its rows.
struct table_range {
  const char* name;
  int first, last;
  uint32_t p_lo, p_hi;
  int bit_lo, bit_hi;
  bool ascending;
};

#ifdef WAGSTAFF
const table_range ranges[] = {{"all", 0, 1590, 6050381, 9199937, 23, 87, false}};
#else
const table_range ranges[] = {
    {"Exponents44To60M", 0, 678, 44000000, 60000000, 26, 90, false},
    {"Exponents332To800M", 679, 1319, 332000000, 800000000, 29, 84, false},
    {"Exponents3321928097", 1320, 1556, 3321928097u, 3321933971u, 32, 94, true},
    {"Exponents53To59M", 1557, 2596, 53000000, 59000000, 63, 87, true},
    {"Exponents100003To500957", 2597, 2866, 100003, 500957, 17, 79, false},
};
#endif

void PrintTo(const table_range& r, std::ostream* os) { *os << r.name; }

}  // namespace

TEST(SelftestTable, EveryRowIsAFactorOfItsKind) {
  ASSERT_EQ(SELFTEST_CASES, rows);
  mpz q, q1, rest;
  for (int i = 0; i < SELFTEST_CASES; ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    const uint32_t p = selftest_exponent[i];
    mpz pp(p);
    ASSERT_GT(mpz_probab_prime_p(pp.get(), 30), 0);
    factor_of(q.get(), selftest_k[i], p);
    ASSERT_EQ(mpz_sizeinbase(q.get(), 2), static_cast<size_t>(selftest_bit_min[i]) + 1) << "q outside 2^bit_min..2^(bit_min+1)";
    const unsigned long q8 = mpz_fdiv_ui(q.get(), 8);
    if (wagstaff) {
      ASSERT_TRUE(q8 == 1 || q8 == 3) << q8;
    } else {
      ASSERT_TRUE(q8 == 1 || q8 == 7) << q8;
    }
    ASSERT_TRUE(divides_number(q.get(), p));
    const composite_row* c = composite_at(i);
    if (c == nullptr) {
      ASSERT_GT(mpz_probab_prime_p(q.get(), 30), 0) << "a row not listed as composite must be prime";
      continue;
    }
    // A composite row is exactly two prime factors, each beyond every sieve prime.
    mpz_set(rest.get(), q.get());
    for (uint64_t k : {c->k1, c->k2}) {
      factor_of(q1.get(), k, p);
      ASSERT_GT(mpz_probab_prime_p(q1.get(), 30), 0);
      ASSERT_GT(mpz_cmp_ui(q1.get(), largest_sieve_prime), 0);
      ASSERT_TRUE(divides_number(q1.get(), p));
      ASSERT_TRUE(mpz_divisible_p(rest.get(), q1.get()));
      mpz_divexact(rest.get(), rest.get(), q1.get());
    }
    ASSERT_EQ(mpz_cmp_ui(rest.get(), 1), 0);
  }
}

// Rows are distinct, except in the narrow range of exponents 3321928097 to
// 3321933971, which holds fewer known factors than rows: there a row may
// stand twice, never more.
TEST(SelftestTable, RowsAreDistinct) {
  std::vector<std::pair<uint32_t, uint64_t>> seen;
  for (int i = 0; i < SELFTEST_CASES; ++i) seen.emplace_back(selftest_exponent[i], selftest_k[i]);
  std::sort(seen.begin(), seen.end());
  for (size_t i = 1; i < seen.size(); ++i) {
    if (seen[i] != seen[i - 1]) continue;
    EXPECT_TRUE(!wagstaff && seen[i].first >= 3321928097u) << seen[i].first << " " << seen[i].second;
    if (i >= 2) {
      EXPECT_NE(seen[i], seen[i - 2]) << "a row three times";
    }
  }
}

TEST(SelftestTable, FixedRowsStandAtTheirIndices) {
  for (const fixed_row& f : fixed_rows) {
    SCOPED_TRACE("row " + std::to_string(f.index));
    EXPECT_EQ(selftest_exponent[f.index], f.exponent);
    EXPECT_EQ(selftest_bit_min[f.index], f.bit_min);
    EXPECT_EQ(selftest_k[f.index], f.k);
  }
}

TEST(SelftestTable, BoundsOfTheWholeTable) {
  const auto [p_min, p_max] = std::minmax_element(selftest_exponent, selftest_exponent + SELFTEST_CASES);
  const auto [b_min, b_max] = std::minmax_element(selftest_bit_min, selftest_bit_min + SELFTEST_CASES);
  const auto [k_min, k_max] = std::minmax_element(selftest_k, selftest_k + SELFTEST_CASES);
  EXPECT_EQ(*k_min, 1u);
  if (wagstaff) {
    // The range's top exponent, 9199937, has no factor within reach of a search.
    EXPECT_EQ(*p_min, 6050381u);
    EXPECT_LE(*p_max, 9199937u);
    EXPECT_EQ(*b_min, 23);
    EXPECT_EQ(*b_max, 87);
    EXPECT_EQ(*k_max, 16907949315317640544ull);
    // Almost every row lies at 61..87 bits.
    EXPECT_GT(std::count_if(selftest_bit_min, selftest_bit_min + SELFTEST_CASES, [](int b) { return b >= 61; }), SELFTEST_CASES * 99 / 100);
  } else {
    EXPECT_EQ(*p_min, 100003u);
    EXPECT_EQ(*p_max, 3321933971u);
    EXPECT_EQ(*b_min, 17);
    EXPECT_EQ(*b_max, 94);
    EXPECT_EQ(*k_max, 17856408109488433059ull);
  }
  EXPECT_GT(*k_max, uint64_t{1} << 63);
}

class SelftestTableRange : public ::testing::TestWithParam<table_range> {};

TEST_P(SelftestTableRange, RowsLieInTheirBounds) {
  const table_range& r = GetParam();
  int lowest_bit = 1000, highest_bit = 0;
  uint32_t lowest_p = UINT32_MAX, highest_p = 0;
  for (int i = r.first; i <= r.last; ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    EXPECT_GE(selftest_exponent[i], r.p_lo);
    EXPECT_LE(selftest_exponent[i], r.p_hi);
    EXPECT_GE(selftest_bit_min[i], r.bit_lo);
    EXPECT_LE(selftest_bit_min[i], r.bit_hi);
    if (r.ascending && i > r.first) {
      EXPECT_GE(selftest_bit_min[i], selftest_bit_min[i - 1]);
    }
    lowest_bit = std::min(lowest_bit, selftest_bit_min[i]);
    highest_bit = std::max(highest_bit, selftest_bit_min[i]);
    lowest_p = std::min(lowest_p, selftest_exponent[i]);
    highest_p = std::max(highest_p, selftest_exponent[i]);
  }
  // The range's bit levels are reached at both ends.
  EXPECT_EQ(lowest_bit, r.bit_lo);
  EXPECT_EQ(highest_bit, r.bit_hi);
  if (r.p_lo == 100003 || r.p_lo == 3321928097u) {  // exact exponent bounds
    EXPECT_EQ(lowest_p, r.p_lo);
    EXPECT_EQ(highest_p, r.p_hi);
  }
}

INSTANTIATE_TEST_SUITE_P(Ranges, SelftestTableRange, ::testing::ValuesIn(ranges),
                         [](const ::testing::TestParamInfo<table_range>& info) { return std::string(info.param.name); });
