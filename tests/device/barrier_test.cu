// Block barriers: an inclusive prefix sum over each block in shared memory,
// by the doubling steps 1, 2, 4, ... with a barrier between reading and
// writing, must equal a sequential sum whatever the block size.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "device/host/host_launch.h"
#include "tests/device/device_test_util.h"

// Each step adds the value `offset` places to the left; the addend crosses the
// barrier in a per-thread array, the partial sums in shared memory.
VK_KERNEL(prefix_sum_kernel, const uint32_t* in, uint32_t* out) {
  VK_SHARED uint32_t sums[THREADS_PER_BLOCK];
  VK_PER_THREAD(uint32_t, addend);
  const unsigned base = VK_BLOCK_IDX * VK_BLOCK_DIM;

  VK_THREADS(t) { sums[t] = in[base + t]; }
  VK_BARRIER();
  for (unsigned offset = 1; offset < VK_BLOCK_DIM; offset *= 2) {
    VK_THREADS(t) { VK_MY(addend, t) = t >= offset ? sums[t - offset] : 0u; }
    VK_BARRIER();
    VK_THREADS(t) { sums[t] += VK_MY(addend, t); }
    VK_BARRIER();
  }
  VK_THREADS(t) { out[base + t] = sums[t]; }
}

void expect_prefix_sums(unsigned block) {
  const unsigned grid = 37;
  const size_t n = size_t{grid} * block;

  std::mt19937 rng(block);
  std::vector<uint32_t> in(n);
  for (auto& v : in) v = rng();  // sums wrap modulo 2^32 as the kernel's do

  device_array<uint32_t> d_in(n), d_out(n);
  d_in.upload(in);
  dev_launch(prefix_sum_kernel, grid, block, 0, nullptr, d_in.get(), d_out.get());
  ASSERT_EQ(dev_get_last_error(), DEV_SUCCESS);
  const std::vector<uint32_t> out = d_out.download();

  for (unsigned b = 0; b < grid; ++b) {
    uint32_t running = 0;
    for (unsigned t = 0; t < block; ++t) {
      running += in[b * block + t];
      ASSERT_EQ(out[b * block + t], running) << "block " << b << " thread " << t;
    }
  }
}

class PrefixSum : public ::testing::TestWithParam<unsigned> {};

TEST_P(PrefixSum, EqualsSequentialSumInEveryBlock) { expect_prefix_sums(GetParam()); }

TEST_P(PrefixSum, EqualsSequentialSumInShuffledBlockOrder) {
  host_set_debug_order(true);
  expect_prefix_sums(GetParam());
  host_set_debug_order(false);
}

// 256 takes all steps 1..128; the others end early or have a partial last step.
INSTANTIATE_TEST_SUITE_P(BlockSizes, PrefixSum, ::testing::Values(256u, 255u, 129u, 33u, 2u, 1u),
                         [](const ::testing::TestParamInfo<unsigned>& info) {
                           return "threads_" + std::to_string(info.param);
                         });
