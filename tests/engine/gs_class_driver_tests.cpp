// The GPU-sieve class driver with a recording launcher in place of a kernel:
// the passes a class is cut into (k bases, kernel blocks, the segments the
// sieve rewrote before each launch, the launch arguments), the factor lines
// printed from what the "kernel" reports, the shared-memory check and the
// inverses computed once per exponent. Also the shared-memory share and the
// kernel table.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/gs_class_driver.h"
#include "engine/kernel_id.h"
#include "engine/kernel_preinit.h"
#include "engine/kernel_table.h"
#include "gpusieve/layout.h"
#include "gpusieve/tables.h"
#include "gs_driver_fixture.h"
#include "test_names.h"

namespace {

using gsdriver::driver_setup;

constexpr uint32_t MARK = 0xA5C3A5C3u;  // bit array words no pass left
// The sieve works in segments of 65536 bits, which are 2048 words of the bit array.
constexpr uint32_t SEGMENT_WORDS = 65536 / 32;
constexpr uint32_t EXPONENT = 49635893;  // with bit_min 67: shiftcount 19, b = 2^94
constexpr int BIT_MIN = 67;

// The two own_ flags hold pointer comparisons made during the launch, so the tests need not keep
// device addresses.
struct recorded_launch {
  unsigned grid;
  size_t shared_bytes;
  uint32_t exp;
  int96 k_base;
  bool own_bit_array;
  uint32_t bits_to_process;
  int shiftcount;
  int192 b;
  bool own_res;
  int bit_max64;
  uint32_t sieved_segments;  // leading segments rewritten since the last launch
};

// The recorder stands in for a kernel: it notes its arguments and what the
// sieve rewrote, marks the bit array again for the next pass, and on its
// first launch reports the given k as factors.
struct recorder {
  mystuff_t* stuff = nullptr;
  std::vector<recorded_launch> launches;
  std::vector<uint64_t> factor_ks;
};
// A launcher is a plain function without a context argument, so it reaches the test's state
// through this global. It must be reset and given its stuff pointer before each class run.
recorder rec;

// Copies the bit array to the host and counts the leading segments that no longer hold the mark.
// It then marks the whole array again, so the next call sees only what was sieved in between.
uint32_t sieved_segments_and_mark_again(mystuff_t* stuff) {
  const uint32_t words = static_cast<uint32_t>(stuff->gpu_sieve_size) / 32;
  std::vector<uint32_t> host(words);
  dev_memcpy(host.data(), stuff->d_bitarray, words * 4u, DEV_MEMCPY_DEVICE_TO_HOST);
  // One changed word is enough to count a segment as rewritten; untouched means that all 2048
  // words still hold the mark.
  auto untouched = [&](uint32_t s) {
    for (uint32_t w = s * SEGMENT_WORDS; w < (s + 1) * SEGMENT_WORDS; ++w)
      if (host[w] != MARK) return false;
    return true;
  };
  const uint32_t segments = words / SEGMENT_WORDS;
  uint32_t sieved = 0;
  while (sieved < segments && !untouched(sieved)) ++sieved;
  // If segments 0, 1 and 3 were rewritten, the count stops at 2 and this loop finds 3. The result
  // is then UINT32_MAX, which no expected pass has.
  for (uint32_t s = sieved; s < segments; ++s)
    if (!untouched(s)) return UINT32_MAX;  // not one leading run
  std::vector<uint32_t> marks(words, MARK);
  dev_memcpy(stuff->d_bitarray, marks.data(), words * 4u, DEV_MEMCPY_HOST_TO_DEVICE);
  return sieved;
}

// Needed before the first launch, since the launcher marks the array only after it has looked at
// it.
void mark_bit_array(mystuff_t* stuff) {
  std::vector<uint32_t> marks(static_cast<uint32_t>(stuff->gpu_sieve_size) / 32, MARK);
  dev_memcpy(stuff->d_bitarray, marks.data(), marks.size() * 4, DEV_MEMCPY_HOST_TO_DEVICE);
}

// Factors as a kernel stores them: word 0 counts all, then up to ten of
// them, most significant word first.
void report_factors(mystuff_t* stuff, const std::vector<uint64_t>& ks) {
  // One count and ten factors of three words take 31 of the 32 words.
  uint32_t res[32] = {};
  // The count covers the factors that are not stored too, which is how the driver learns of more
  // than ten.
  res[0] = static_cast<uint32_t>(ks.size());
  for (size_t i = 0; i < ks.size() && i < RES_MAX_FACTORS; ++i) {
    // The factors used here lie above 2^67, so the product needs 128 bits before it is split into
    // words.
    const unsigned __int128 q = (unsigned __int128)ks[i] * 2 * stuff->exponent + 1;
    res[1 + 3 * i] = static_cast<uint32_t>(q >> 64);
    res[2 + 3 * i] = static_cast<uint32_t>(q >> 32);
    res[3 + 3 * i] = static_cast<uint32_t>(q);
  }
  dev_memcpy(stuff->d_RES, res, sizeof res, DEV_MEMCPY_HOST_TO_DEVICE);
}

// Takes the arguments of a GPU-sieve kernel, so run_class_gs can call it in a kernel's place.
// Nothing is tested for factors; the bit array is only inspected and marked.
void recording_launcher(unsigned grid, size_t shared_bytes, uint32_t exp, int96 k_base, uint32_t* bit_array,
                        uint32_t bits_to_process, int shiftcount, int192 b, uint32_t* RES, int bit_max64) {
  mystuff_t* stuff = rec.stuff;
  rec.launches.push_back({grid, shared_bytes, exp, k_base, bit_array == stuff->d_bitarray, bits_to_process,
                          shiftcount, b, RES == stuff->d_RES, bit_max64, sieved_segments_and_mark_again(stuff)});
  // The entry for this launch is already in the list, so a size of 1 means the first pass. Later
  // passes leave RES as it is.
  if (rec.launches.size() == 1 && !rec.factor_ks.empty()) report_factors(stuff, rec.factor_ks);
}

// Only the GPU-sieve launcher is filled in; the tests hand this entry to run_class_gs directly and
// not through the kernel table.
const kernel_entry recording_kernel{sieve_form::gpu, 32, true, nullptr, nullptr, recording_launcher, nullptr, nullptr};

// A class run with the recorder; leaves RES word 0 of the device at a value
// the driver must clear first.
int run_recorded(driver_setup& d, uint64_t k_min, uint64_t k_max) {
  // This also empties factor_ks, so a test that wants factors reported has to set up the recorder
  // itself, as FactorLines does.
  rec = recorder{};
  rec.stuff = d.stuff;
  mark_bit_array(d.stuff);
  // If the driver did not clear the count, these words would come back as 77 factors.
  const uint32_t stale[32] = {77, 1, 2, 3};
  dev_memcpy(d.stuff->d_RES, stale, sizeof stale, DEV_MEMCPY_HOST_TO_DEVICE);
  return run_class_gs(recording_kernel, d.stuff, k_min, k_max);
}

// ---- the pass plan of a class ----

struct expected_pass {
  // k_base is the first k of the pass, blocks the launch grid and segments the part of the bit
  // array sieved for it. Segments are blocks times the processing bits, rounded up to whole
  // 65536-bit segments.
  uint64_t k_base;
  uint32_t blocks;
  uint32_t segments;
};

// k_min is the first member of the class and k_max an inclusive limit that need not be a member.
// An empty passes list means that nothing may be launched.
struct pass_case {
  const char* name;
  int32_t primes;
  int32_t sieve_bits;
  int32_t processing_bits;
  uint64_t k_min;
  uint64_t k_max;
  std::vector<expected_pass> passes;
};

constexpr uint64_t S1 = 4 * 65536;  // sieve bits of the small cases
constexpr uint64_t S2 = 2 * 65536;
// Neighbouring members of a class are this far apart in k, so one bit of the sieve stands for a
// step of NC.
constexpr uint64_t NC = NUM_CLASSES;

// In the worked example a pass covers 67108864 members, a k range of 67108864 * 420 = 28185722880.
// The last pass has 36768647 members left: 2245 blocks of 16384 bits, and at four blocks to a
// segment 562 segments. In the exact-multiple case k_max lies one below the next member, so a
// third pass would be wrong; one k more requires it.
const pass_case pass_cases[] = {
#if NUM_CLASSES == 420
    // The worked example at the default settings.
    {"WorkedExampleFourPasses", 82486, 64 << 20, 16 << 10, 0, 100000000000ull,
     {{0, 4096, 1024}, {28185722880ull, 4096, 1024}, {56371445760ull, 4096, 1024}, {84557168640ull, 2245, 562}}},
#endif
    {"FewerMembersThanOneBlock", 310, S1, 8192, 7, 7 + 99 * NC, {{7, 1, 1}}},
    {"OneMember", 310, S1, 8192, 5 * NC + 3, 5 * NC + 3, {{5 * NC + 3, 1, 1}}},
    {"KMaxBetweenMembers", 310, S1, 8192, 11, 11 + 5 * NC + 3, {{11, 1, 1}}},
    {"FirstKAboveKMax", 310, S1, 8192, 1000 * NC + 11, 1000 * NC + 10, {}},
    {"FirstKFarAboveKMax", 310, S1, 8192, 1000 * NC + 11, 0, {}},
    {"ExactMultipleOfTheSieve", 310, S2, 16384, 3, 3 + 2 * NC * S2 - 1, {{3, 8, 2}, {3 + NC * S2, 8, 2}}},
    {"OneMemberBeyondAnExactMultiple", 310, S2, 16384, 3, 3 + 2 * NC * S2,
     {{3, 8, 2}, {3 + NC * S2, 8, 2}, {3 + 2 * NC * S2, 1, 1}}},
    // 3 * 65536 + 5 members in the last pass: 25 blocks of 8192 bits, 4 segments.
    {"ShortLastPass", 310, S1, 8192, 13, 13 + (S1 + 3 * 65536 + 4) * NC, {{13, 32, 4}, {13 + NC * S1, 25, 4}}},
};

// gtest finds this overload by the argument's type and prints the name instead of the raw bytes of
// the struct.
void PrintTo(const pass_case& c, std::ostream* os) { *os << c.name; }

class PassPlan : public testing::TestWithParam<pass_case> {};

TEST_P(PassPlan, PassesAndLaunchArguments) {
  const pass_case& c = GetParam();
  driver_setup d(c.primes, c.sieve_bits, c.processing_bits);
  d.set_stage(EXPONENT, BIT_MIN, BIT_MIN + 1);

  testing::internal::CaptureStdout();
  const int factors = run_recorded(d, c.k_min, c.k_max);
  // The capture ends before the first check, so a failing assertion cannot leave stdout redirected
  // for later tests.
  const std::string console = testing::internal::GetCapturedStdout();

  EXPECT_EQ(factors, 0);
  EXPECT_EQ(d.stuff->h_RES[0], 0u);  // cleared before the first pass
  EXPECT_EQ(console, d.expected_progress());  // printed even without a pass
  // Fatal, because the loop below uses one index for both lists.
  ASSERT_EQ(rec.launches.size(), c.passes.size());
  int32_t grid_count = 0;
  for (size_t i = 0; i < c.passes.size(); ++i) {
    SCOPED_TRACE("pass " + std::to_string(i));
    const recorded_launch& l = rec.launches[i];
    // k fills the two low limbs, so the third must be zero.
    const uint64_t k = (uint64_t{l.k_base.limb1} << 32) | l.k_base.limb0;
    EXPECT_EQ(k, c.passes[i].k_base);
    EXPECT_EQ(l.k_base.limb2, 0u);
    EXPECT_EQ(l.grid, c.passes[i].blocks);
    EXPECT_EQ(l.sieved_segments, c.passes[i].segments);
    // The launch asks for the k list alone; the extra 1024 bytes in the shared-memory check are
    // not part of this argument.
    EXPECT_EQ(l.shared_bytes, gs_k_deltas_bytes(d.stuff->gpu_sieve_primes, c.processing_bits));
    EXPECT_EQ(l.exp, EXPONENT);
    EXPECT_TRUE(l.own_bit_array);
    EXPECT_TRUE(l.own_res);
    EXPECT_EQ(l.bits_to_process, static_cast<uint32_t>(c.processing_bits));
    EXPECT_EQ(l.shiftcount, 19);
    // limb2 starts at bit 64, so bit 30 of it is 2^94.
    EXPECT_EQ(l.b.limb2, 1u << 30);
    EXPECT_EQ(l.b.limb0 | l.b.limb1 | l.b.limb3 | l.b.limb4 | l.b.limb5, 0u);
    // bit_max is 68 here, and the kernel gets it less 64: 4, the same as 67 - 63.
    EXPECT_EQ(l.bit_max64, BIT_MIN - 63);
    grid_count += static_cast<int32_t>(l.grid);
  }
  EXPECT_EQ(d.stuff->stats.grid_count, grid_count);
  // Holds for the cases without a pass too.
  EXPECT_GE(d.stuff->stats.class_time, 1u);
  EXPECT_EQ(d.stuff->stats.cpu_wait, -2.0f);
  EXPECT_EQ(dev_get_last_error(), DEV_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Classes, PassPlan, testing::ValuesIn(pass_cases),
                         name_field{});

#if NUM_CLASSES == 420
TEST(PassShape, WorkedExampleGridCount) {
  int64_t grid_count = 0;
  int passes = 0;
  // The limit is inclusive and k advances by one full sieve, giving the bases 0 to 3 *
  // 28185722880. The blocks add up to 3 * 4096 + 2245 = 14533.
  for (uint64_t k = 0; k <= 100000000000ull; k += uint64_t{64 << 20} * NUM_CLASSES, ++passes)
    grid_count += gs_pass_shape(k, 100000000000ull, 64 << 20, 16 << 10).blocks;
  EXPECT_EQ(passes, 4);
  EXPECT_EQ(grid_count, 14533);
  const gs_pass last = gs_pass_shape(84557168640ull, 100000000000ull, 64 << 20, 16 << 10);
  EXPECT_EQ(last.sieve_bits, 36782080u);  // 36768647 members left, rounded up to whole blocks
}
#endif

// ---- factor lines ----

struct factor_case {
  const char* name;
  size_t count;
};

void PrintTo(const factor_case& c, std::ostream* os) { *os << c.name; }

class FactorLines : public testing::TestWithParam<factor_case> {};

TEST_P(FactorLines, TenAtMostThenTheCount) {
  // The sieve holds 65536 members and the class below has 101, so there is a single launch.
  driver_setup d(310, 65536, 8192);
  d.set_stage(EXPONENT, BIT_MIN, BIT_MIN + 1);
  std::vector<uint64_t> ks;
  // These k put the candidates just above 2^67, inside the stage. The square makes the gaps
  // uneven, so a mixed-up factor shows in its line.
  for (size_t i = 0; i < GetParam().count; ++i) ks.push_back(1486594500000ull + 420 * i * i);

  testing::internal::CaptureStdout();
  // Set by hand because run_recorded would clear the factors again.
  rec = recorder{};
  rec.stuff = d.stuff;
  rec.factor_ks = ks;
  const int factors = run_class_gs(recording_kernel, d.stuff, 7, 7 + 100 * NC);
  const std::string console = testing::internal::GetCapturedStdout();

  std::string expected = d.expected_progress();
  for (size_t i = 0; i < ks.size() && i < RES_MAX_FACTORS; ++i)
    expected += d.factor_line(gsdriver::candidate_decimal(ks[i], EXPONENT));
  // The extra line is expected from ten factors on, so exactly ten gives "0 additional factors not
  // shown" and twelve gives 2.
  if (ks.size() >= RES_MAX_FACTORS)
    expected += number_prefix + std::to_string(EXPONENT) + ": " + std::to_string(ks.size() - 10) +
                " additional factors not shown\n";
  // The return value is the full count, also where only ten lines are printed.
  EXPECT_EQ(factors, static_cast<int>(ks.size()));
  EXPECT_EQ(console, expected);
}

INSTANTIATE_TEST_SUITE_P(Counts, FactorLines,
                         testing::Values(factor_case{"None", 0}, factor_case{"One", 1}, factor_case{"Three", 3},
                                         factor_case{"Nine", 9}, factor_case{"ExactlyTen", 10},
                                         factor_case{"Twelve", 12}),
                         name_field{});

// ---- shared memory ----

struct share_case {
  int32_t primes;
  uint32_t processing_bits;
  uint32_t bytes;
};

TEST(KDeltasBytes, ShareFallsWithMorePrimes) {
  // The rows come mostly in pairs around a step, such as 53 and 54 primes. At four bytes a bit,
  // 16384 bits need 65536 bytes in full; the steps take 50, 38, 30, 24 and 22 percent of that with
  // the fraction dropped, so 38 percent gives 24903.
  const share_case cases[] = {
      {53, 16384, 65536},    {54, 16384, 32768},    {309, 16384, 32768}, {310, 16384, 24903},
      {1845, 16384, 24903},  {1846, 16384, 19660},  {21813, 16384, 19660}, {21814, 16384, 15728},
      {67893, 16384, 15728}, {67894, 16384, 14417}, {82486, 16384, 14417}, {54, 32768, 65536},
      {82486, 8192, 7208},   {1846, 24576, 29491},
  };
  for (const share_case& c : cases) {
    SCOPED_TRACE(std::to_string(c.primes) + " primes, " + std::to_string(c.processing_bits) + " bits");
    EXPECT_EQ(gs_k_deltas_bytes(c.primes, c.processing_bits), c.bytes);
  }
}

TEST(SharedMemory, TheNeedFitsExactlyAndIsShownAtVerbosityThree) {
  driver_setup d(54, 65536, 32768);  // 50 percent of 32 Ki bits: 65536 + 1024 bytes
  d.set_stage(EXPONENT, BIT_MIN, BIT_MIN + 1);
  // Exactly the need; the death test below uses one byte less.
  d.stuff->max_shared_memory = 66560;
  d.stuff->verbosity = 3;
  testing::internal::CaptureStdout();
  run_recorded(d, 7, 7);
  const std::string console = testing::internal::GetCapturedStdout();
  EXPECT_EQ(console, "shared_mem_required = 66560 bytes\n" + d.expected_progress());
  EXPECT_EQ(rec.launches.size(), 1u);
}

TEST(SharedMemoryDeathTest, TooLittleEndsTheProgramBeforeAnyPass) {
  // This style starts the test program anew for the child instead of continuing from a bare fork,
  // which matters when the parent has threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child exits with 0 and prints its launches only if the driver returns. The pattern is
  // anchored at both ends, so a progress line before the error or anything after it fails the test
  // too.
  EXPECT_EXIT(
      {
        driver_setup d(54, 65536, 32768);
        d.set_stage(EXPONENT, BIT_MIN, BIT_MIN + 1);
        d.stuff->max_shared_memory = 66559;
        // The lines go to stdout; the death test watches stderr.
        std::fflush(stdout);
        dup2(STDERR_FILENO, STDOUT_FILENO);
        run_recorded(d, 7, 7 + 1000 * NC);
        std::printf("launches: %zu\n", rec.launches.size());
        std::exit(0);
      },
      testing::ExitedWithCode(1),
      "^ERROR: Not enough shared memory available!\n"
      "       Need 66560 bytes\n"
      "       You can lower GPUSieveProcessSize or increase GPUSievePrimes to lower\n"
      "       the amount of shared memory needed\n$");
}

TEST(SharedMemoryDeathTest, TheListMustFitWhatOneBlockMayHave) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The total limit is ample here and the per-block limit is one byte short of the list, so only
  // the second can end the program. The message still names the full 66560 bytes.
  EXPECT_EXIT(
      {
        driver_setup d(54, 65536, 32768);  // a 65536-byte list
        d.set_stage(EXPONENT, BIT_MIN, BIT_MIN + 1);
        d.stuff->max_shared_memory = 1 << 20;
        d.stuff->max_shared_memory_per_block = 65535;
        std::fflush(stdout);
        dup2(STDERR_FILENO, STDOUT_FILENO);
        run_recorded(d, 7, 7);
        std::exit(0);
      },
      testing::ExitedWithCode(1), "^ERROR: Not enough shared memory available!\n       Need 66560 bytes\n");
}

// Above the default of 48 KiB a launch runs only once its kernel opted in.
TEST(SharedMemory, EveryKernelRunsWithMoreThanTheDefault) {
  for (int id = KERNEL_75BIT_MUL32_GS; id <= KERNEL_BARRETT92_MUL32_GS; ++id) {
    SCOPED_TRACE(kernel_display_name(id));
    driver_setup d(54, 65536, 32768);  // half the bits expected to survive: a 65536-byte list
    // Checks the premise: 65536 bytes against 48 KiB, which is 49152. Without it the loop could
    // pass and prove nothing.
    ASSERT_GT(gs_k_deltas_bytes(d.stuff->gpu_sieve_primes, 32768), DEV_DEFAULT_DYNAMIC_SHARED);
    d.set_stage(EXPONENT, BIT_MIN, BIT_MIN + 1);
    ASSERT_EQ(dev_get_last_error(), DEV_SUCCESS);
    testing::internal::CaptureStdout();
    // The real driver and kernel from the table run here, not the recorder.
    kernel_table_entry(id).driver(d.stuff, 7, 7);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(dev_get_last_error(), DEV_SUCCESS);
  }
}

// ---- inverses ----

// The inverse fields of the sieve primes in d_calc_info.
std::vector<uint32_t> inverses(mystuff_t* stuff, std::vector<uint32_t>* primes) {
  // The size is given in bytes and the copy is held in 32-bit words.
  std::vector<uint32_t> info(gpu_sieve_rowinfo_bytes(stuff->gpu_sieve_primes) / 4);
  dev_memcpy(info.data(), stuff->d_calc_info, info.size() * 4, DEV_MEMCPY_DEVICE_TO_HOST);
  std::vector<uint32_t> result;
  primes->clear();
  // The primes below first_sieve_index are left out. Each entry is a pair of words, the prime and
  // then its inverse.
  for (int32_t i = gstest::first_sieve_index; i < stuff->gpu_sieve_primes; ++i) {
    primes->push_back(info[RI_PRIME_ENTRIES + 2 * i]);
    result.push_back(info[RI_PRIME_ENTRIES + 2 * i + 1]);
  }
  return result;
}

// The whole block is read, changed and written back, so the primes and the other row data stay as
// they were.
void overwrite_inverses(mystuff_t* stuff, uint32_t value) {
  std::vector<uint32_t> info(gpu_sieve_rowinfo_bytes(stuff->gpu_sieve_primes) / 4);
  dev_memcpy(info.data(), stuff->d_calc_info, info.size() * 4, DEV_MEMCPY_DEVICE_TO_HOST);
  for (int32_t i = gstest::first_sieve_index; i < stuff->gpu_sieve_primes; ++i)
    info[RI_PRIME_ENTRIES + 2 * i + 1] = value;
  dev_memcpy(stuff->d_calc_info, info.data(), info.size() * 4, DEV_MEMCPY_HOST_TO_DEVICE);
}

// GMP: the inverse of 2 NUM_CLASSES exponent modulo each prime.
std::vector<uint32_t> gmp_inverses(uint32_t exponent, const std::vector<uint32_t>& primes) {
  std::vector<uint32_t> result;
  gstest::mpz a, p;
  for (uint32_t prime : primes) {
    // 2ul makes the product unsigned long; with 420 classes 32 bits would wrap for exponents above
    // 5113056.
    mpz_set_ui(a.v, 2ul * NUM_CLASSES * exponent);
    mpz_set_ui(p.v, prime);
    // An inverse exists only for a prime that does not divide 2 NUM_CLASSES exponent; the result
    // is undefined otherwise, so callers must not pass such a prime.
    mpz_invert(a.v, a.v, p.v);
    result.push_back(static_cast<uint32_t>(mpz_get_ui(a.v)));
  }
  return result;
}

TEST(Inverses, ComputedOnlyForANewExponent) {
  driver_setup d(1846, 65536, 8192);
  const uint32_t first = 1000003, second = 1000033;
  std::vector<uint32_t> primes;
  testing::internal::CaptureStdout();

  d.set_stage(first, BIT_MIN, BIT_MIN + 1);
  run_recorded(d, 7, 7);
  const std::vector<uint32_t> after_first = inverses(d.stuff, &primes);
  ASSERT_EQ(primes.size(), static_cast<size_t>(d.stuff->gpu_sieve_primes) - gstest::first_sieve_index);
  EXPECT_EQ(after_first, gmp_inverses(first, primes));

  // A value the driver did not compute: it survives the next run only if the inverses are not
  // computed again.
  overwrite_inverses(d.stuff, 0xDEADu);
  run_recorded(d, 7 + NC, 7 + NC);  // the same exponent: left alone
  EXPECT_EQ(inverses(d.stuff, &primes), std::vector<uint32_t>(primes.size(), 0xDEADu));

  // With the new exponent each marker must be gone, replaced by the inverse GMP gives.
  d.set_stage(second, BIT_MIN, BIT_MIN + 1);
  run_recorded(d, 7, 7);
  EXPECT_EQ(inverses(d.stuff, &primes), gmp_inverses(second, primes));
  testing::internal::GetCapturedStdout();
}

// ---- the kernel table ----

TEST(KernelTable, EveryGpuSieveIdHasItsOwnDriverAndLauncher) {
  // In the order of the kernel ids, since the loop indexes it by the distance from the first one.
  // A new id needs its driver at the matching place.
  const class_driver_t drivers[] = {run_class_75_gs,        run_class_95_gs,        run_class_barrett76_gs,
                                    run_class_barrett77_gs, run_class_barrett79_gs, run_class_barrett87_gs,
                                    run_class_barrett88_gs, run_class_barrett92_gs};
  for (int id = KERNEL_75BIT_MUL32_GS; id <= KERNEL_BARRETT92_MUL32_GS; ++id) {
    SCOPED_TRACE(kernel_display_name(id));
    const kernel_entry& e = kernel_table_entry(id);
    EXPECT_EQ(e.form, sieve_form::gpu);
    EXPECT_EQ(e.word_bits, 32);
    // Relies on the id order: the kernels from BARRETT87 on take the extra argument.
    EXPECT_EQ(e.takes_bit_max64, id >= KERNEL_BARRETT87_MUL32_GS);
    EXPECT_NE(e.launch_gs, nullptr);
    EXPECT_EQ(e.launch_cpu24, nullptr);
    EXPECT_EQ(e.launch_cpu32, nullptr);
    EXPECT_EQ(class_driver_for(id), drivers[id - KERNEL_75BIT_MUL32_GS]);
    // Comparing with the lower ids only still covers each pair once over the whole loop.
    for (int other = KERNEL_75BIT_MUL32_GS; other < id; ++other)
      EXPECT_NE(kernel_table_entry(other).launch_gs, e.launch_gs) << kernel_display_name(other);
  }
}

TEST(KernelTable, CpuSieveIdsCarryTheirWordWidthAndLauncher) {
  for (int id = KERNEL_71BIT_MUL24; id <= KERNEL_BARRETT92_MUL32; ++id) {
    SCOPED_TRACE(kernel_display_name(id));
    const kernel_entry& e = kernel_table_entry(id);
    EXPECT_EQ(e.form, sieve_form::cpu);
    EXPECT_EQ(e.word_bits, id == KERNEL_71BIT_MUL24 ? 24 : 32);
    EXPECT_EQ(e.takes_bit_max64, id >= KERNEL_BARRETT87_MUL32);
    // Exactly one of the two CPU launchers is set, the one for the kernel's word width.
    EXPECT_EQ(e.launch_cpu24 != nullptr, id == KERNEL_71BIT_MUL24);
    EXPECT_EQ(e.launch_cpu32 != nullptr, id != KERNEL_71BIT_MUL24);
    EXPECT_EQ(e.launch_gs, nullptr);
  }
}

TEST(KernelTable, IdsWithoutAKernelHaveNoDriver) {
  // Besides the unknown id these are a negative one, the first past the end and one far beyond, so
  // the lookup has to check both ends of its range.
  for (int id : {int{KERNEL_UNKNOWN}, -1, KERNEL_ID_COUNT, 1000}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(kernel_table_entry(id).form, sieve_form::none);
    EXPECT_EQ(class_driver_for(id), nullptr);
  }
}

}  // namespace
