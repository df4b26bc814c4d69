// The GPU sieve's tables: adjusted counts and sizes for the documented cases,
// every prime and reciprocal decoded back from the uploaded tables, and no
// packed value too wide anywhere in the configurable range.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "gpusieve/gpusieve.h"
#include "gpusieve/layout.h"
#include "gpusieve/tables.h"
#include "gpusieve_reference.h"

namespace {

using gstest::first_primes;
using gstest::sieve_setup;

// The list is built on the first call and shared afterwards. Its length is the largest adjusted
// count, so the prime table of a smaller count is a prefix of it.
const std::vector<uint32_t>& largest_prime_list() {
  static const std::vector<uint32_t> primes = first_primes(1075766);
  return primes;
}

// The numbers hang together: adjusted is 54 + 256 * rows (27 rows give 6966), and rowinfo_bytes is
// 67584 + 8 * adjusted (123312 for 6966).
struct table_case {
  int32_t configured;
  int32_t adjusted;
  int32_t rows;
  uint32_t pinfo_bytes;
  uint32_t rowinfo_bytes;
  uint32_t largest_prime;  // 0: not stated, taken from the prime list
};

class TableCases : public testing::TestWithParam<table_case> {};

TEST_P(TableCases, CountsSizesAndMinimumExponent) {
  const table_case& c = GetParam();
  sieve_setup setup(c.configured, 4 << 20);
  EXPECT_EQ(setup.stuff->gpu_sieve_primes, c.adjusted);
  EXPECT_EQ(gpu_sieve_row_count, c.rows);
  // A case with 0 here takes the list's value, which makes the next check trivially true; a stated
  // prime is compared with the list.
  const uint32_t largest = c.largest_prime ? c.largest_prime : largest_prime_list()[c.adjusted - 1];
  EXPECT_EQ(largest, largest_prime_list()[c.adjusted - 1]);
  EXPECT_EQ(setup.stuff->gpu_sieve_min_exp, largest + 1);
  EXPECT_EQ(gpu_sieve_rowinfo_bytes(c.adjusted), c.rowinfo_bytes);

  // The allocation size is only an upper bound on what packing writes, hence the exact check on
  // the returned size and the separate one against the buffer.
  std::vector<uint8_t> pinfo(gpu_sieve_pinfo_alloc_bytes(c.adjusted));
  std::vector<uint8_t> rowinfo(gpu_sieve_rowinfo_bytes(c.adjusted));
  const gpu_sieve_packing packing = pack_gpu_sieve_tables(largest_prime_list().data(), c.rows, pinfo.data(), rowinfo.data());
  EXPECT_EQ(packing.pinfo_bytes, c.pinfo_bytes);
  EXPECT_LE(packing.pinfo_bytes, pinfo.size());
  EXPECT_EQ(packing.bad_compress, 0u);
}

// 6710 would be 26 rows, which is not allowed: 27 rows, a first group that is
// a leader alone (pinfo: head, 25 plain rows, full row, leader).
INSTANTIATE_TEST_SUITE_P(
    DocumentedCases, TableCases,
    testing::Values(table_case{0, 54, 0, 1024, 68016, 251}, table_case{54, 54, 0, 1024, 68016, 251},
                    table_case{309, 54, 0, 1024, 68016, 251}, table_case{310, 310, 1, 3072, 70064, 2053},
                    table_case{6710, 6966, 27, 58368, 123312, 0},
                    table_case{82486, 82486, 322, 364544, 727472, 1055143},
                    table_case{1075000, 1075766, 4202, 360448 + (4202 - 318) * 1024, 67584 + 8 * 1075766, 16742237}),
    [](const testing::TestParamInfo<table_case>& info) { return "primes_" + std::to_string(info.param.configured); });

TEST(GpuSieveTables, TinySoeGivesTheFirstPrimes) {
  for (int32_t count : {54, 310, 82486, 1075766}) {
    std::vector<uint32_t> primes(count);
    tiny_soe(count, primes.data());
    EXPECT_TRUE(std::equal(primes.begin(), primes.end(), largest_prime_list().begin())) << count;
  }
}

TEST(GpuSieveTables, AllowedRowCounts) {
  const std::vector<uint32_t> expected_start = {0, 1, 4, 7, 10, 13, 16, 19, 22, 25, 27, 30, 33, 36, 39, 42, 45, 48, 49, 53};
  std::vector<uint32_t> allowed;
  // Collecting until the lists are equally long also catches a wrongly allowed count in a gap,
  // since it would shift the later entries.
  for (uint32_t g = 0; allowed.size() < expected_start.size(); ++g) {
    if (gpu_sieve_rows_allowed(g)) allowed.push_back(g);
  }
  EXPECT_EQ(allowed, expected_start);
  // 26 would end between the full row and its leader; 50, 314, 316 and 319 to 321 would cut a
  // group of four short.
  for (uint32_t g : {26u, 50u, 314u, 316u, 319u, 320u, 321u}) EXPECT_FALSE(gpu_sieve_rows_allowed(g)) << g;
  for (uint32_t g : {313u, 317u, 318u, 322u, 326u, 4202u}) EXPECT_TRUE(gpu_sieve_rows_allowed(g)) << g;
}

// The inner block destroys the setup before the captured text is read, so output from its teardown
// would count too. The printed minimum is the largest prime 1055143 plus one.
TEST(GpuSieveTables, PrintsAdjustedCountAndMinimumExponentFromVerbosityOne) {
  testing::internal::CaptureStdout();
  { sieve_setup setup(82486, 4 << 20, 1); }
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "  GPUSievePrimes (adjusted) 82486\n  GPUsieve minimum exponent 1055144\n");
  testing::internal::CaptureStdout();
  { sieve_setup setup(300, 4 << 20, 0); }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// The test's own reading of the layout: what each row holds.
enum class row_kind { plain, wide_ceil, wide_rounded, packed1, packed2, packed3 };

// Rows count from 0. Row 25 is the full row; 26, 48 and 317 lead the packed rows after them. Row
// 317 must be caught before the last line, whose else branch would take it as packed3.
row_kind kind_of(uint32_t r) {
  if (r < 25) return row_kind::plain;
  if (r == 25 || r == 26) return row_kind::wide_ceil;
  if (r < 48) return row_kind::packed1;
  if (r == 48 || r == 317) return row_kind::wide_rounded;
  return r < 317 ? row_kind::packed2 : row_kind::packed3;
}

// Floor plus one is the ceiling only because no row prime divides 2^32. For 257 the floor is
// 16711935 and the result 16711936. The 64-bit constant is needed because 2^32 does not fit in 32
// bits.
uint32_t ceil_reciprocal(uint32_t p) { return static_cast<uint32_t>((uint64_t{1} << 32) / p + 1); }
// floor(2^32 / p - 1/2) = floor((2^33 - p) / 2p), exactly.
uint32_t rounded_reciprocal(uint32_t p) { return static_cast<uint32_t>(((uint64_t{1} << 33) - p) / (2 * uint64_t{p})); }

// The offset is in bytes, and nothing checks it: the caller must keep offset + 4 within the
// vector.
uint32_t word(const std::vector<uint8_t>& bytes, uint32_t offset) {
  uint32_t w;
  std::memcpy(&w, bytes.data() + offset, 4);
  return w;
}

// Decodes every row of the uploaded tables and checks each (row, column)
// against the prime list: every row prime exactly once, with its reciprocal.
void check_decoding(int32_t configured) {
  sieve_setup setup(configured, 4 << 20);
  const int32_t n = setup.stuff->gpu_sieve_primes;
  const uint32_t rows = static_cast<uint32_t>(gpu_sieve_row_count);
  const std::vector<uint32_t>& primes = largest_prime_list();
  // Four arrays of 16896 bytes, one word per row, come first (4 * 16896 = 67584); then 8 bytes
  // follow for each of the n primes.
  const std::vector<uint8_t> rowinfo = gstest::download(setup.stuff->d_calc_info, 67584 + 8 * n);
  // Array 0 holds a row's byte offset in pinfo, 1 its first prime index, 2 the index step between
  // columns, 3 the mask of its packed bits.
  auto ri = [&](uint32_t array, uint32_t r) { return word(rowinfo, 16896 * array + 4 * r); };

  // One array of 256 words takes 1024 bytes. A plain row has two such arrays, a wide row three and
  // a packed row one.
  auto row_bytes = [](row_kind kind) {
    return kind == row_kind::plain ? 2048u : kind == row_kind::wide_ceil || kind == row_kind::wide_rounded ? 3072u : 1024u;
  };
  // The used size is the end of the last row, or just the 1024-byte head when there are no rows.
  const uint32_t pinfo_bytes = rows == 0 ? 1024 : ri(0, rows - 1) + row_bytes(kind_of(rows - 1));
  const std::vector<uint8_t> pinfo = gstest::download(setup.stuff->d_pinfo, pinfo_bytes);

  std::vector<int> seen(n, 0);
  // The reference prime and reciprocal of each column. They outlive the row loop's turns because
  // packed rows store only differences from an earlier row.
  std::vector<uint32_t> ref_p(256), ref_r(256);
  uint32_t leader = 0;
  for (uint32_t r = 0; r < rows; ++r) {
    const uint32_t off = ri(0, r), first = ri(1, r), size = ri(2, r), mask = ri(3, r);
    const row_kind kind = kind_of(r);
    if (kind == row_kind::wide_ceil || kind == row_kind::wide_rounded) leader = r;
    // Seven bits from shift upwards hold half the prime difference, and the bits above them the
    // reciprocal difference: 7 bits for packed1, 5 for packed2, 1 for packed3. Wide rows do not
    // use the value.
    const uint32_t shift = kind == row_kind::packed1 ? 18 : kind == row_kind::packed2 ? 20 : 24;
    const uint32_t step = kind == row_kind::packed1 ? 3 : 4;
    switch (kind) {
      case row_kind::plain: EXPECT_EQ(mask, 0xFFFF0000u) << r; EXPECT_EQ(size, 1u) << r; break;
      case row_kind::wide_ceil:
      case row_kind::wide_rounded: EXPECT_EQ(mask, 0u) << r; break;
      default: EXPECT_EQ(mask, ~((1u << shift) - 1)) << r; break;
    }
    for (uint32_t j = 0; j < 256; ++j) {
      const uint32_t index = first + j * size;
      // Must come before the index is used on seen and primes. A failed ASSERT leaves only this
      // function, so a caller's loop goes on to its next count.
      ASSERT_LT(index, static_cast<uint32_t>(n)) << r << " " << j;
      ++seen[index];
      const uint32_t w0 = word(pinfo, off + 4 * j);
      uint32_t p, recip, expected_recip;
      if (kind == row_kind::plain) {
        // Sixteen bits are enough: the plain rows end at list index 6453, and 6542 primes lie
        // below 65536. Row 25 crosses that bound and therefore needs a full word.
        p = w0 >> 16;
        recip = word(pinfo, off + 1024 + 4 * j);
        expected_recip = ceil_reciprocal(p);
        EXPECT_EQ(w0 & 0xFFFF, 0u);
      } else if (kind == row_kind::wide_ceil || kind == row_kind::wide_rounded) {
        p = word(pinfo, off + 2048 + 4 * j);
        recip = word(pinfo, off + 1024 + 4 * j);
        expected_recip = kind == row_kind::wide_ceil ? ceil_reciprocal(p) : rounded_reciprocal(p);
        EXPECT_EQ(w0, 0u);
        ref_p[j] = p;
        ref_r[j] = recip;
      } else {
        EXPECT_EQ(w0 & ~mask, 0u);
        // Row primes are odd, so their difference is even and stored halved, reaching 254. A
        // packed1 word of (5 << 18) | (2 << 25) means the reference prime plus 10 and the
        // reference reciprocal minus 2.
        p = ref_p[j] + 2 * ((w0 >> shift) & 127);
        recip = ref_r[j] - (w0 >> (shift + 7));
        expected_recip = kind == row_kind::packed1 ? ceil_reciprocal(p) : rounded_reciprocal(p);
        // The last row of a group becomes the reference of the next one. After leader 26, rows 27
        // to 29 decode against 26, and rows 30 to 32 against 29. Updating earlier would break the
        // rest of the group.
        if ((r - leader) % step == 0) {
          ref_p[j] = p;
          ref_r[j] = recip;
        }
      }
      ASSERT_EQ(p, primes[index]) << "row " << r << " column " << j;
      ASSERT_EQ(recip, expected_recip) << "row " << r << " column " << j;
    }
  }
  // A prime left out would show 0 and a repeated one 2. The first 54 primes belong to no row.
  for (int32_t i = 54; i < n; ++i) ASSERT_EQ(seen[i], 1) << "prime index " << i;
  for (int32_t i = gstest::first_sieve_index; i < n; ++i) {
    ASSERT_EQ(word(rowinfo, 67584 + 8 * i), primes[i]) << "prime entry " << i;
  }
}

TEST(GpuSieveTables, DecodesEveryPrimeAndReciprocalAtTheDefaultCount) { check_decoding(82486); }
TEST(GpuSieveTables, DecodesEveryPrimeAndReciprocalAtTheLargestCount) { check_decoding(1075000); }
// These counts give 1, 27, 49 and 318 rows; the last three end on a leader with no packed row
// after it.
TEST(GpuSieveTables, DecodesEveryPrimeAtTheGroupBoundaries) {
  for (int32_t configured : {310, 6966, 12598, 81462}) check_decoding(configured);
}

// The segment kernel sets at most a run's bound of marks per prime of its
// rows, and two per prime of the full row: no prime there may leave more.
TEST(GpuSieveTables, FewMarksRowsHoldNoPrimeWithMoreMarks) {
  const std::vector<uint32_t>& primes = largest_prime_list();
  // The segment length over p, rounded up: 10 bits and p = 4 give 3, for marks at 0, 4 and 8.
  auto most_marks = [](uint32_t p) { return (GS_SEGMENT_BITS + p - 1) / p; };
  auto row_prime = [&](uint32_t r, uint32_t column) { return primes[GS_ROW_PRIMES_START + GS_ROW_PRIMES * r + column]; };
  for (uint32_t i = 0; i < GS_FEW_MARKS_RUN_COUNT; ++i) {
    for (uint32_t r = GS_FEW_MARKS_RUNS[i].first_row; r < gs_few_marks_run_end(i); ++r) {
      for (uint32_t column = 0; column < GS_ROW_PRIMES; ++column) {
        ASSERT_LE(most_marks(row_prime(r, column)), GS_FEW_MARKS_RUNS[i].marks) << "row " << r << " column " << column;
      }
    }
  }
  for (uint32_t column = 0; column < GS_ROW_PRIMES; ++column) ASSERT_LE(most_marks(row_prime(GS_FULL_ROW, column)), 2u);
  // The runs are tight: each run's first prime needs its bound.
  for (uint32_t i = 0; i < GS_FEW_MARKS_RUN_COUNT; ++i) {
    // The list ascends, so a run's first prime leaves the most marks; equality shows the bound
    // could not be lower.
    EXPECT_EQ(most_marks(row_prime(GS_FEW_MARKS_RUNS[i].first_row, 0)), GS_FEW_MARKS_RUNS[i].marks) << "run " << i;
  }
}

// Every allowed row count of the configurable range packs without a value
// beyond its field.
TEST(GpuSieveTables, NoBadCompressInTheConfigurableRange) {
  const std::vector<uint32_t>& primes = largest_prime_list();
  // Sized once for the largest count and reused, since each smaller table fits.
  std::vector<uint8_t> pinfo(gpu_sieve_pinfo_alloc_bytes(1075766));
  std::vector<uint8_t> rowinfo(gpu_sieve_rowinfo_bytes(1075766));
  int tables = 0;
  uint32_t bad = 0;
  testing::internal::CaptureStdout();
  for (int32_t rows = 0; rows <= 4202; ++rows) {
    if (!gpu_sieve_rows_allowed(static_cast<uint32_t>(rows))) continue;
    bad += pack_gpu_sieve_tables(primes.data(), rows, pinfo.data(), rowinfo.data()).bad_compress;
    ++tables;
  }
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("Bad compress"), std::string::npos) << out.substr(0, 2000);
  EXPECT_EQ(bad, 0u);
  EXPECT_EQ(adjust_gpu_sieve_primes(1075000).rows, 4202);
  // Guards against the loop passing because the row predicate refused nearly everything.
  EXPECT_GT(tables, 1000);
}

}  // namespace
