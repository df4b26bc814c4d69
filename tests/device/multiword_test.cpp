// The vectorised thread loop gives every thread the result of a scalar
// reference in 128-bit arithmetic, for edge values (carries through all words,
// equal operands, zeros, all ones) and random ones, and for block sizes that
// leave a vector remainder. The kernel is compiled for one vector width per
// program, this file for the build machine, so that it can check the
// processor before the kernel's wide instructions run.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "tests/device/device_test_util.h"
#include "tests/device/multiword_kernel.h"

// The build names the kernel's -march and a suite prefix for it, so that the
// three programs' tests have names of their own.
#if !defined(MULTIWORD_ARCH) || !defined(MULTIWORD_SUITE)
#error "MULTIWORD_ARCH and MULTIWORD_SUITE must be defined by the build"
#endif

namespace {

using u128 = unsigned __int128;

bool cpu_runs_kernel_arch() {
  const std::string arch = MULTIWORD_ARCH;
  if (arch == "x86-64-v4")
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");
  if (arch == "x86-64-v3")
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && __builtin_cpu_supports("bmi2");
  return true;
}

struct operands {
  uint32_t a[3], b[3];
};

u128 join(const uint32_t w[3]) { return u128{w[0]} | u128{w[1]} << 32 | u128{w[2]} << 64; }
uint32_t word(u128 v, int k) { return static_cast<uint32_t>(v >> (32 * k)); }

// The 15 output words of one thread, as multiword_kernel.h lists them.
std::vector<uint32_t> reference(const operands& o) {
  const u128 mod96 = u128{1} << 96;
  const u128 a = join(o.a), b = join(o.b);
  const u128 sum = a + b;
  const u128 diff = a >= b ? a - b : b - a;
  const u128 larger = a >= b ? a : b;
  const u128 m = (b & ((u128{1} << 94) - 1)) | u128{1} << 94;
  u128 x = a & ((u128{1} << 94) - 1);
  for (unsigned r = 0; r < MULTIWORD_DOUBLINGS; ++r) x = (2 * x) % m;
  const uint32_t hi00 = static_cast<uint32_t>((uint64_t{o.a[0]} * o.b[0]) >> 32);
  const uint32_t hi21 = static_cast<uint32_t>((uint64_t{o.a[2]} * o.b[1]) >> 32);
  return {word(sum, 0), word(sum, 1), word(sum, 2), sum >= mod96 ? 1u : 0u,
          word(diff, 0), word(diff, 1), word(diff, 2), word(larger, 0), word(larger, 1), word(larger, 2),
          hi00, hi21, word(x, 0), word(x, 1), word(x, 2)};
}

std::vector<operands> test_operands(size_t n) {
  const uint32_t ones = 0xFFFFFFFFu;
  std::vector<operands> v = {
      {{0, 0, 0}, {0, 0, 0}},
      {{ones, ones, ones}, {ones, ones, ones}},
      {{ones, ones, ones}, {1, 0, 0}},           // carry through every word and out
      {{ones, ones, 0}, {1, 0, 0}},              // carry stops in the top word
      {{0, 0, 1}, {1, 0, 0}},                    // borrow through two words
      {{5, 6, 7}, {5, 6, 7}},                    // equal: a >= b, difference 0
      {{4, 6, 7}, {5, 6, 7}},                    // differ only in the low word
      {{ones, 0, 7}, {0, 1, 7}},                 // differ in the middle word
      {{0x80000000u, ones, 0x7FFFFFFFu}, {0x80000000u, 1, 0x80000000u}},
      {{ones, ones, ones}, {ones, ones, 0x3FFFFFFFu}},  // x = m - 1 before doubling
      {{0, 0, 0x40000000u}, {0, 0, 0}},                 // x = 0 after masking, smallest m
  };
  std::mt19937 rng(0x5EED);
  while (v.size() < n) {
    operands o;
    for (auto& w : o.a) w = rng();
    for (auto& w : o.b) w = rng();
    // Now and then make words equal or extreme, where carries and compares turn.
    const uint32_t shape = rng() % 8;
    if (shape == 0) o.b[2] = o.a[2];
    if (shape == 1) o.b[1] = o.a[1], o.b[2] = o.a[2];
    if (shape == 2) o.a[0] = 0xFFFFFFFFu, o.a[1] = 0xFFFFFFFFu;
    v.push_back(o);
  }
  v.resize(n);
  return v;
}

class Multiword : public ::testing::TestWithParam<unsigned> {
 protected:
  void SetUp() override {
    if (!cpu_runs_kernel_arch()) GTEST_SKIP() << "this processor cannot run code built for -march=" MULTIWORD_ARCH;
  }
};

TEST_P(Multiword, EveryThreadMatchesTheScalarReference) {
  const unsigned block = GetParam();
  const unsigned grid = 23;
  const size_t n = size_t{grid} * block;
  const std::vector<operands> ops = test_operands(n);

  std::vector<uint32_t> in(MULTIWORD_IN_WORDS * n);
  for (size_t i = 0; i < n; ++i)
    for (int k = 0; k < 3; ++k) {
      in[k * n + i] = ops[i].a[k];
      in[(3 + k) * n + i] = ops[i].b[k];
    }
  device_array<uint32_t> d_in(in.size()), d_out(MULTIWORD_OUT_WORDS * n);
  d_in.upload(in);
  run_multiword_kernel(d_in.get(), d_out.get(), grid, block);
  ASSERT_EQ(dev_get_last_error(), DEV_SUCCESS);
  const std::vector<uint32_t> out = d_out.download();

  for (size_t i = 0; i < n; ++i) {
    const std::vector<uint32_t> expected = reference(ops[i]);
    for (unsigned w = 0; w < MULTIWORD_OUT_WORDS; ++w)
      ASSERT_EQ(out[w * n + i], expected[w]) << "thread " << i << " output word " << w;
  }
}

// 256 fills whole vectors; the odd sizes leave remainders of every kind.
// (The indirection expands MULTIWORD_SUITE before gtest pastes it.)
#define MULTIWORD_INSTANTIATE(suite) \
  INSTANTIATE_TEST_SUITE_P(suite, Multiword, ::testing::Values(256u, 255u, 33u, 17u, 1u), \
                           [](const ::testing::TestParamInfo<unsigned>& info) { \
                             return "threads_" + std::to_string(info.param); \
                           })
MULTIWORD_INSTANTIATE(MULTIWORD_SUITE);

}  // namespace
