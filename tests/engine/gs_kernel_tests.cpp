// Tests of the GPU-sieve kernel body with a stand-in for the residue test that
// calls every candidate a factor (q = k), records per bit of the pass how
// often its k was set up, and checks that each candidate got the exponent's
// bits below shiftcount. Every set bit must be set up, no other k, and
// reported exactly once: RES word 0 counts the reports (threads past the end
// of a partial round may set up a listed k again, but drop the result).
// Launched through dev_launch over crafted bit arrays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "device/host/host_launch.h"
#include "device/launch.h"
#include "device/runtime.h"
#include "engine/gs_kernel.h"

namespace {

using u128 = unsigned __int128;

u128 to_u128(int96 v) { return (u128)v.limb2 << 64 | (u128)v.limb1 << 32 | v.limb0; }

// What the recorder expects and what it saw; one launch at a time.
struct recording {
  u128 k_base = 0;
  uint32_t exp = 0;
  int shiftcount = 0;
  int192 b{};
  int bit_max64 = 0;
  std::vector<uint32_t> asked;  // per bit of the pass: how often its k was tested
  uint32_t strays = 0;          // a k that is no bit of the pass, wrong arguments or steps
};
recording rec;

void count_atomically(uint32_t* word) { __atomic_fetch_add(word, 1u, __ATOMIC_RELAXED); }

// The phases of a residue test, recording: set-up records k (q = k), the
// steps gather the exponent bits they were given into the residue, and the
// verdict checks that they were exactly the bits below shiftcount, in order.
struct recording_test {
  using k_type = int96;
  using b_type = int192;
  using words = int96;
  struct modulus {
    int96 q;
  };

  static modulus setup(uint32_t exp, int96 k, int bit_max64) {
    const u128 kk = to_u128(k);
    if (exp != rec.exp || bit_max64 != rec.bit_max64 || kk < rec.k_base || (kk - rec.k_base) % NUM_CLASSES != 0 ||
        (kk - rec.k_base) / NUM_CLASSES >= rec.asked.size()) {
      count_atomically(&rec.strays);
    } else {
      count_atomically(&rec.asked[static_cast<size_t>((kk - rec.k_base) / NUM_CLASSES)]);
    }
    return {k};
  }
  // Residue: limb0 counts the steps, limb1 collects their bits.
  static int96 start(modulus, int192 b) {
    if (std::memcmp(&b, &rec.b, sizeof b) != 0) count_atomically(&rec.strays);
    return {0, 0, 0};
  }
  static int96 step(modulus, int96 r, uint32_t bit) { return {r.limb0 + 1, r.limb1 << 1 | bit, 0}; }
  static int96 finish(modulus, int96 r) { return r; }
  static uint32_t is_factor(int96 r, int96) {
    const uint32_t low_bits = rec.exp & ((1u << rec.shiftcount) - 1);
    if (r.limb0 != static_cast<uint32_t>(rec.shiftcount) || r.limb1 != low_bits) count_atomically(&rec.strays);
    return 1;
  }
};

VK_KERNEL(recording_kernel, uint32_t exp, int96 k_base, uint32_t* bit_array, uint32_t bits_to_process,
          int shiftcount, int192 b, uint32_t* RES, int bit_max64) {
  gs_kernel_body<recording_test>(VK_BLOCK, exp, k_base, bit_array, bits_to_process, shiftcount, b, RES,
                                 bit_max64);
}

// Bit i of a pass as the sieve stores it: bit i%32 of word i/32.
bool bit_set(const std::vector<uint32_t>& words, uint64_t i) { return words[i / 32] >> (i % 32) & 1; }
void set_bit(std::vector<uint32_t>& words, uint64_t i) { words[i / 32] |= 1u << (i % 32); }

enum class pattern { none, all, sparse, dense, first_and_last, one_word_per_block };

std::vector<uint32_t> make_bits(pattern p, uint64_t bits, uint32_t bits_to_process, uint32_t seed) {
  std::vector<uint32_t> words((bits + 31) / 32 + 1, 0);  // and a spare word
  std::mt19937 rng(seed);
  for (uint64_t i = 0; i < bits; ++i) {
    bool on = false;
    switch (p) {
      case pattern::none: break;
      case pattern::all: on = true; break;
      case pattern::sparse: on = rng() % 100 < 3; break;
      case pattern::dense: on = rng() % 100 < 70; break;
      case pattern::first_and_last: on = i % bits_to_process == 0 || i % bits_to_process == bits_to_process - 1; break;
      case pattern::one_word_per_block: on = i % bits_to_process < 32; break;
    }
    if (on) set_bit(words, i);
  }
  for (uint64_t i = bits; i < 32 * uint64_t{words.size()}; ++i) set_bit(words, i);  // must never be read
  return words;
}

struct device_buffers {
  uint32_t* bits = nullptr;
  uint32_t* res = nullptr;
  device_buffers(const std::vector<uint32_t>& words) {
    EXPECT_EQ(dev_malloc(reinterpret_cast<void**>(&bits), words.size() * 4), DEV_SUCCESS);
    EXPECT_EQ(dev_malloc(reinterpret_cast<void**>(&res), 32 * 4), DEV_SUCCESS);
    dev_memcpy(bits, words.data(), words.size() * 4, DEV_MEMCPY_HOST_TO_DEVICE);
    std::vector<uint32_t> sentinel(32, 0xDEADBEEFu);
    sentinel[0] = 0;
    dev_memcpy(res, sentinel.data(), 32 * 4, DEV_MEMCPY_HOST_TO_DEVICE);
  }
  ~device_buffers() {
    dev_free(bits);
    dev_free(res);
  }
  std::vector<uint32_t> result() const {
    std::vector<uint32_t> out(32);
    dev_memcpy(out.data(), res, 32 * 4, DEV_MEMCPY_DEVICE_TO_HOST);
    return out;
  }
};

const int96 kTestKBase = {0xFFFFF000u, 0xFFFFFFFFu, 7};  // the pass's k crosses into limb2
const int192 kTestB = {0, 0, 1u << 30, 0, 0, 0};

void start_recording(uint64_t bits) {
  rec = recording{};
  rec.k_base = to_u128(kTestKBase);
  rec.exp = 49635893;
  rec.shiftcount = 19;
  rec.b = kTestB;
  rec.bit_max64 = 4;
  rec.asked.assign(bits, 0);
}

// Word 0 after n reports: the increment wraps to 0 when it finds RES_COUNT_WRAP.
uint32_t count_after(uint64_t n) { return static_cast<uint32_t>(n % (RES_COUNT_WRAP + 1)); }

u128 slot(const std::vector<uint32_t>& res, unsigned s) {
  return (u128)res[1 + 3 * s] << 64 | (u128)res[2 + 3 * s] << 32 | res[3 + 3 * s];
}

// Launches the recorder over blocks * bits_to_process bits and checks that
// exactly the set bits were asked about and reported once each: word 0 counts
// the reports, the slots hold distinct k of set bits. Returns the RES.
std::vector<uint32_t> run_recorder(const std::vector<uint32_t>& words, unsigned blocks, uint32_t bits_to_process,
                                   size_t shared_bytes, unsigned threads = THREADS_PER_BLOCK) {
  const uint64_t bits = uint64_t{blocks} * bits_to_process;
  start_recording(bits);
  device_buffers dev(words);
  dev_launch(recording_kernel, blocks, threads, shared_bytes, nullptr, rec.exp, kTestKBase, dev.bits,
             bits_to_process, rec.shiftcount, rec.b, dev.res, rec.bit_max64);
  EXPECT_EQ(dev_synchronize(), DEV_SUCCESS);
  EXPECT_EQ(dev_get_last_error(), DEV_SUCCESS);
  EXPECT_EQ(rec.strays, 0u);
  uint64_t wrong = 0, set = 0;
  for (uint64_t i = 0; i < bits; ++i) {
    const bool want = bit_set(words, i);
    set += want;
    if (want != (rec.asked[i] > 0)) {
      if (wrong < 5) ADD_FAILURE() << "bit " << i << " asked " << rec.asked[i] << " times, set " << want;
      ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0u) << "of " << set << " set bits";
  const auto res = dev.result();
  EXPECT_EQ(res[0], count_after(set)) << set << " set bits";
  std::set<u128> slots;
  for (unsigned s = 0; s < std::min<uint64_t>(set, RES_MAX_FACTORS); ++s) {
    const u128 k = slot(res, s);
    const u128 i = (k - rec.k_base) / NUM_CLASSES;
    EXPECT_TRUE(k >= rec.k_base && (k - rec.k_base) % NUM_CLASSES == 0 && i < bits && bit_set(words, (uint64_t)i))
        << "slot " << s;
    slots.insert(k);
  }
  EXPECT_EQ(slots.size(), std::min<uint64_t>(set, RES_MAX_FACTORS)) << "distinct reports";
  if (set < RES_MAX_FACTORS) {
    EXPECT_EQ(res[1 + 3 * set], 0xDEADBEEFu) << "no slot past the reports written";
  }
  return res;
}

// The driver's dynamic shared size at the lowest share of 22 %.
size_t driver_len(uint32_t bits_to_process) { return bits_to_process * 22u * 4u / 100u; }

struct coverage_case {
  const char* name;
  pattern bits;
  unsigned blocks;
  uint32_t bits_to_process;
  size_t shared_bytes;
  unsigned threads = THREADS_PER_BLOCK;
};

class GsCoverage : public ::testing::TestWithParam<coverage_case> {};

TEST_P(GsCoverage, EverySetBitTestedAndReportedOnce) {
  const coverage_case& c = GetParam();
  const auto words = make_bits(c.bits, uint64_t{c.blocks} * c.bits_to_process, c.bits_to_process, 1234);
  run_recorder(words, c.blocks, c.bits_to_process, c.shared_bytes, c.threads);
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, GsCoverage,
    ::testing::Values(
        coverage_case{"none", pattern::none, 4, 16384, driver_len(16384)},
        coverage_case{"all_16k", pattern::all, 3, 16384, driver_len(16384)},  // 3 passes per block
        coverage_case{"all_32k", pattern::all, 2, 32768, driver_len(32768)},
        coverage_case{"all_8k", pattern::all, 5, 8192, driver_len(8192)},
        coverage_case{"sparse_16k", pattern::sparse, 6, 16384, driver_len(16384)},
        coverage_case{"dense_16k", pattern::dense, 6, 16384, driver_len(16384)},
        coverage_case{"dense_24k", pattern::dense, 3, 24576, driver_len(24576)},
        coverage_case{"edges_16k", pattern::first_and_last, 5, 16384, driver_len(16384)},
        coverage_case{"one_word_per_block", pattern::one_word_per_block, 7, 8192, driver_len(8192)},
        // More set bits than the list holds: several passes through a short list.
        coverage_case{"dense_small_list", pattern::dense, 3, 16384, 1000},
        coverage_case{"all_list_one_round", pattern::all, 2, 8192, 2 * THREADS_PER_BLOCK},
        coverage_case{"all_list_odd_size", pattern::all, 2, 8192, 2 * 300 + 1},
        // No room for a list of one round: the kernel lists into bitcount.
        coverage_case{"all_no_dynamic_shared", pattern::all, 2, 8192, 0},
        coverage_case{"sparse_tiny_dynamic_shared", pattern::sparse, 3, 16384, 64},
        // Parts that do not start on a word, and parts of more than one chunk.
        coverage_case{"dense_unaligned_1000", pattern::dense, 9, 1000, driver_len(1000)},
        coverage_case{"all_unaligned_77", pattern::all, 11, 77, 200},
        coverage_case{"dense_two_chunks", pattern::dense, 2, 40000, driver_len(40000)},
        coverage_case{"edges_two_chunks", pattern::first_and_last, 3, 65536 + 96, 4096},
        // Blocks of fewer threads: smaller rounds and chunks.
        coverage_case{"dense_64_threads", pattern::dense, 3, 16384, 1000, 64},
        coverage_case{"all_33_threads", pattern::all, 2, 8192, 0, 33}),
    [](const ::testing::TestParamInfo<coverage_case>& info) { return std::string(info.param.name); });

TEST(GsKernel, ShuffledBlockOrderOnOneWorker) {
  host_set_debug_order(true);
  const auto words = make_bits(pattern::dense, 9 * 16384, 16384, 99);
  run_recorder(words, 9, 16384, 2000);
  host_set_debug_order(false);
}

// A few set bits: the slots hold exactly their k, most significant word first.
TEST(GsKernel, ReportsExactlyTheCandidatesOfAFewSetBits) {
  const uint32_t bits_to_process = 8192;
  const unsigned blocks = 3;
  for (unsigned set_count : {1u, 2u, 7u, 10u}) {
    std::vector<uint32_t> words(blocks * bits_to_process / 32 + 1, 0);
    std::set<u128> expected;
    for (unsigned j = 0; j < set_count; ++j) {
      const uint64_t i = (j * 2654435761u) % (blocks * bits_to_process);
      set_bit(words, i);
      expected.insert(to_u128(kTestKBase) + (u128)i * NUM_CLASSES);
    }
    ASSERT_EQ(expected.size(), set_count);
    const auto res = run_recorder(words, blocks, bits_to_process, driver_len(bits_to_process));
    std::set<u128> reported;
    for (unsigned s = 0; s < set_count; ++s) reported.insert(slot(res, s));
    EXPECT_EQ(reported, expected) << set_count << " set bits";
  }
}

// Run block by block with a dynamic shared buffer larger than the launch
// claims: nothing past the claimed size changes.
TEST(GsKernel, WritesNothingBeyondTheSuppliedDynamicSharedMemory) {
  const uint32_t bits_to_process = 16384;
  const unsigned blocks = 2;
  const auto words = make_bits(pattern::all, blocks * bits_to_process, bits_to_process, 0);
  for (size_t claimed : {size_t{0}, size_t{64}, size_t{513}, size_t{1000}, driver_len(bits_to_process)}) {
    start_recording(uint64_t{blocks} * bits_to_process);
    alignas(64) static uint16_t shared[40000];
    std::fill(std::begin(shared), std::end(shared), uint16_t{0xA5A5});
    uint32_t res[32] = {};
    for (unsigned block = 0; block < blocks; ++block) {
      const vk_block_context ctx{block, THREADS_PER_BLOCK, blocks, shared, claimed};
      recording_kernel(ctx, rec.exp, kTestKBase, const_cast<uint32_t*>(words.data()), bits_to_process,
                       rec.shiftcount, rec.b, res, rec.bit_max64);
    }
    size_t touched = 0;  // entries past the whole entries of the claimed bytes
    for (size_t i = claimed / 2; i < std::size(shared); ++i) touched += shared[i] != 0xA5A5;
    EXPECT_EQ(touched, 0u) << "claimed " << claimed << " bytes";
    EXPECT_EQ(std::count(rec.asked.begin(), rec.asked.end(), 0u), 0) << claimed;
    EXPECT_EQ(res[0], count_after(uint64_t{blocks} * bits_to_process)) << claimed;
    EXPECT_EQ(rec.strays, 0u);
  }
}

}  // namespace
