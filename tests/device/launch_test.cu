// Kernel launches: every thread of a grid runs exactly once for any shape, in
// the normal and in the debug (one worker, shuffled blocks) order; a refused
// configuration runs nothing and is reported once by the next last-error
// query; dynamic shared memory is private to a block and holds what it wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <tuple>
#include <vector>

#include "device/host/host_launch.h"
#include "tests/device/device_test_util.h"
#include "tests/test_names.h"

// Counts each thread's runs twice: with an atomic in a scalar loop, and with a
// plain add in a vectorised loop (its remainder handling included). Thread 0
// of each block takes a ticket, which records the order the blocks ran in, and
// notes whether another block of the launch was running at the same time.
VK_KERNEL(coverage_kernel, uint32_t* atomic_runs, uint32_t* simd_runs, uint32_t* shape,
          uint32_t* tickets, uint32_t* order, uint32_t* active, uint32_t* overlaps) {
  const unsigned base = VK_BLOCK_IDX * VK_BLOCK_DIM;
  VK_THREADS_SCALAR(t) {
    if (t == 0) {
      order[vk_atomic_inc(tickets, 0xFFFFFFFFu)] = VK_BLOCK_IDX;
      if (vk_atomic_add(active, 1u) != 0) vk_atomic_add(overlaps, 1u);
    }
    vk_atomic_add(&atomic_runs[base + t], 1u);
  }
  VK_BARRIER();
  VK_THREADS(t) {
    simd_runs[base + t] += 1;
    shape[base + t] = (VK_BLOCK_DIM << 16) | VK_GRID_DIM;
  }
  VK_BARRIER();
  VK_THREADS_SCALAR(t) {
    if (t == 0) vk_atomic_add(active, 0xFFFFFFFFu);  // leaves: active -= 1
  }
}

// Marks every thread that runs; a skipped launch leaves the marks at 0.
VK_KERNEL(mark_kernel, uint32_t* marks) {
  VK_THREADS(t) { marks[VK_BLOCK_IDX * VK_BLOCK_DIM + t] = 1; }
}

uint32_t shared_pattern(unsigned block, unsigned word) { return block * 0x9E3779B9u ^ (word * 2654435761u + 1); }

// Each thread fills the words w = t, t + dim, ... of the dynamic shared memory,
// then checks, after the barrier, its own words and those of its neighbour.
VK_DEVICE void shared_roundtrip(VK_BLOCK_PARAM, unsigned words, uint32_t* mismatches) {
  VK_DYNAMIC_SHARED(uint32_t, part);
  const unsigned dim = VK_BLOCK_DIM;
  VK_THREADS_SCALAR(t) {
    for (unsigned w = t; w < words; w += dim) part[w] = shared_pattern(VK_BLOCK_IDX, w);
  }
  VK_BARRIER();
  VK_THREADS_SCALAR(t) {
    uint32_t bad = 0;
    for (unsigned w = t; w < words; w += dim) bad += part[w] != shared_pattern(VK_BLOCK_IDX, w);
    const unsigned neighbour = (t + 1) % dim;
    for (unsigned w = neighbour; w < words; w += dim) bad += part[w] != shared_pattern(VK_BLOCK_IDX, w);
    bad += reinterpret_cast<uintptr_t>(part) % 16 != 0;  // the GPU aligns it to 16 at least
    mismatches[VK_BLOCK_IDX * dim + t] = bad;
  }
}

VK_KERNEL(shared_roundtrip_kernel, unsigned words, uint32_t* mismatches) {
  shared_roundtrip(VK_BLOCK, words, mismatches);
}

// The same, for the opt-in test only: the kernel's shared limit is its own.
VK_KERNEL(opted_in_kernel, unsigned words, uint32_t* mismatches) { shared_roundtrip(VK_BLOCK, words, mismatches); }

// Thread 0 of every block checks in, then waits until the whole grid has:
// only a launch whose blocks all run at the same time gets past the wait.
VK_KERNEL(rendezvous_kernel, uint32_t* arrived, uint32_t* all_met) {
  VK_THREADS_SCALAR(t) {
    if (t == 0) {
      vk_atomic_add(arrived, 1u);
      int polls = 0;
      while (__atomic_load_n(arrived, __ATOMIC_ACQUIRE) < VK_GRID_DIM && polls < SAFETY_POLLS) {
        sleep_one_poll();
        ++polls;
      }
      if (polls < SAFETY_POLLS) vk_atomic_add(all_met, 1u);
    }
  }
}

struct coverage_run {
  std::vector<uint32_t> atomic_runs, simd_runs, shape, order;
  uint32_t tickets = 0, overlaps = 0;
};

coverage_run run_coverage(unsigned grid, unsigned block) {
  const size_t n = size_t{grid} * block;
  device_array<uint32_t> atomic_runs(n), simd_runs(n), shape(n), order(grid), counters(3);
  dev_memset(atomic_runs.get(), 0, atomic_runs.bytes());
  dev_memset(simd_runs.get(), 0, simd_runs.bytes());
  dev_memset(counters.get(), 0, counters.bytes());
  scoped_stream stream;
  dev_launch(coverage_kernel, grid, block, 0, stream, atomic_runs.get(), simd_runs.get(), shape.get(),
             counters.get(), order.get(), counters.get() + 1, counters.get() + 2);
  EXPECT_EQ(dev_get_last_error(), DEV_SUCCESS);
  dev_synchronize();
  const std::vector<uint32_t> c = counters.download();
  EXPECT_EQ(c[1], 0u) << "a block left without leaving";
  return {atomic_runs.download(), simd_runs.download(), shape.download(), order.download(), c[0], c[2]};
}

void expect_each_thread_once(const coverage_run& r, unsigned grid, unsigned block) {
  const size_t n = size_t{grid} * block;
  EXPECT_EQ(r.atomic_runs, std::vector<uint32_t>(n, 1u));
  EXPECT_EQ(r.simd_runs, std::vector<uint32_t>(n, 1u));
  EXPECT_EQ(r.shape, std::vector<uint32_t>(n, (block << 16) | grid));
  EXPECT_EQ(r.tickets, grid);
  std::vector<uint32_t> sorted = r.order, all(grid);
  std::sort(sorted.begin(), sorted.end());
  std::iota(all.begin(), all.end(), 0u);
  EXPECT_EQ(sorted, all) << "some block ran twice or never";
}

const std::vector<unsigned> SHAPES = {1, 31, 32, 33, 256};

class LaunchShape : public ::testing::TestWithParam<std::tuple<unsigned, unsigned>> {};

TEST_P(LaunchShape, EveryThreadRunsExactlyOnce) {
  const auto [grid, block] = GetParam();
  expect_each_thread_once(run_coverage(grid, block), grid, block);
}

INSTANTIATE_TEST_SUITE_P(GridsAndBlocks, LaunchShape,
                         ::testing::Combine(::testing::ValuesIn(SHAPES), ::testing::ValuesIn(SHAPES)),
                         [](const ::testing::TestParamInfo<std::tuple<unsigned, unsigned>>& info) {
                           return "grid_" + std::to_string(std::get<0>(info.param)) + "_block_" +
                                  std::to_string(std::get<1>(info.param));
                         });

class DebugOrder : public ::testing::Test {
 protected:
  void SetUp() override { host_set_debug_order(true); }
  void TearDown() override { host_set_debug_order(false); }
};

TEST_F(DebugOrder, EveryThreadRunsExactlyOnceOneBlockAtATime) {
  for (unsigned grid : SHAPES) {
    for (unsigned block : SHAPES) {
      SCOPED_TRACE(testing::Message() << "grid " << grid << " block " << block);
      const coverage_run r = run_coverage(grid, block);
      expect_each_thread_once(r, grid, block);
      EXPECT_EQ(r.overlaps, 0u) << "blocks ran side by side under the debug order";
    }
  }
}

TEST_F(DebugOrder, BlocksRunShuffled) {
  const unsigned grid = 256;
  const coverage_run r = run_coverage(grid, 32);
  std::vector<uint32_t> in_index_order(grid);
  std::iota(in_index_order.begin(), in_index_order.end(), 0u);
  EXPECT_NE(r.order, in_index_order);
}

TEST(KernelLaunch, BlocksSpreadOverAllWorkers) {
  dev_properties props;
  ASSERT_EQ(dev_get_properties(&props, 0), DEV_SUCCESS);
  const unsigned grid = static_cast<unsigned>(props.multiprocessor_count);
  device_array<uint32_t> counters(2);
  ASSERT_EQ(dev_memset(counters.get(), 0, counters.bytes()), DEV_SUCCESS);
  dev_launch(rendezvous_kernel, grid, 32, 0, nullptr, counters.get(), counters.get() + 1);
  ASSERT_EQ(dev_get_last_error(), DEV_SUCCESS);
  EXPECT_EQ(counters.download(), (std::vector<uint32_t>{grid, grid})) << "not every worker ran a block";
}

// Visits the threads whose flag is set, once each, for any block size (the
// host skips whole groups of threads without one, and the last group may be
// partial).
VK_KERNEL(flagged_kernel, const uint32_t* flags_in, uint32_t* visits) {
  const unsigned base = VK_BLOCK_IDX * VK_BLOCK_DIM;
  VK_PER_THREAD(uint32_t, flag);
  VK_THREADS(t) { VK_MY(flag, t) = flags_in[base + t]; }
  VK_THREADS_FLAGGED(t, flag) { visits[base + t] += 1; }
}

TEST(KernelLaunch, FlaggedLoopVisitsExactlyTheFlaggedThreads) {
  for (unsigned block : {1u, 15u, 16u, 17u, 37u, 255u, 256u}) {
    const unsigned grid = 2, n = grid * block;
    std::vector<uint32_t> flags(n);
    for (unsigned i = 0; i < n; ++i) {
      const unsigned t = i % block;
      flags[i] = t % 7 == 3 || t == block - 1 || t == 15 || t == 16 || (i / block == 1 && t == 0);
    }
    device_array<uint32_t> flags_in(n), visits(n);
    flags_in.upload(flags);
    ASSERT_EQ(dev_memset(visits.get(), 0, visits.bytes()), DEV_SUCCESS);
    dev_launch(flagged_kernel, grid, block, 0, nullptr, flags_in.get(), visits.get());
    ASSERT_EQ(dev_synchronize(), DEV_SUCCESS);
    EXPECT_EQ(visits.download(), flags) << "block " << block;
  }
}

struct refused_case {
  const char* what;
  unsigned grid, block;
  size_t extra_shared;  // bytes above what the device grants; 0: none asked
};

class RefusedLaunch : public ::testing::TestWithParam<refused_case> {};

TEST_P(RefusedLaunch, RunsNothingAndShowsInTheNextLastError) {
  const refused_case c = GetParam();
  dev_properties props;
  ASSERT_EQ(dev_get_properties(&props, 0), DEV_SUCCESS);
  const size_t shared = c.extra_shared ? props.shared_mem_per_block + c.extra_shared : 0;
  const size_t n = size_t{std::max(c.grid, 1u)} * std::max(c.block, 1u);
  device_array<uint32_t> marks(n);
  ASSERT_EQ(dev_memset(marks.get(), 0, marks.bytes()), DEV_SUCCESS);
  scoped_stream stream;
  ASSERT_EQ(dev_get_last_error(), DEV_SUCCESS);

  dev_launch(mark_kernel, c.grid, c.block, shared, stream, marks.get());
  ASSERT_EQ(dev_synchronize(), DEV_SUCCESS);
  EXPECT_EQ(marks.download(), std::vector<uint32_t>(n, 0u)) << c.what;
  EXPECT_EQ(dev_get_last_error(), DEV_ERROR_INVALID_CONFIGURATION) << c.what;
  EXPECT_EQ(dev_get_last_error(), DEV_SUCCESS) << "the error was not cleared";

  // The stream is still usable.
  dev_launch(mark_kernel, 1, 1, 0, stream, marks.get());
  ASSERT_EQ(dev_synchronize(), DEV_SUCCESS);
  EXPECT_EQ(marks.download()[0], 1u);
  EXPECT_EQ(dev_get_last_error(), DEV_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Configurations, RefusedLaunch,
                         ::testing::Values(refused_case{"512 threads per block", 1, 512, 0},
                                           refused_case{"257 threads per block", 2, 257, 0},
                                           refused_case{"0 threads per block", 1, 0, 0},
                                           refused_case{"empty grid", 0, 256, 0},
                                           refused_case{"one byte too much shared memory", 1, 256, 1},
                                           refused_case{"far too much shared memory", 1, 256, 1 << 20}),
                         [](const ::testing::TestParamInfo<refused_case>& info) {
                           return test_case_name(info.param.what);
                         });

TEST(KernelLaunch, LargestGrantedConfigurationRuns) {
  dev_properties props;
  ASSERT_EQ(dev_get_properties(&props, 0), DEV_SUCCESS);
  ASSERT_EQ(props.max_threads_per_block, THREADS_PER_BLOCK);
  const unsigned block = THREADS_PER_BLOCK;
  device_array<uint32_t> marks(block);
  ASSERT_EQ(dev_memset(marks.get(), 0, marks.bytes()), DEV_SUCCESS);
  dev_launch(mark_kernel, 1, block, props.shared_mem_per_block, nullptr, marks.get());
  EXPECT_EQ(dev_get_last_error(), DEV_SUCCESS);
  EXPECT_EQ(marks.download(), std::vector<uint32_t>(block, 1u));
}

// Above the default a kernel gets dynamic shared memory only once opted in,
// and never more than one block may have, as on a GPU of compute capability
// 7.0 or later; the host refuses alike so that the launchers' opt-in is tested.
TEST(KernelLaunch, MoreThanTheDefaultSharedNeedsTheKernelsOptIn) {
  dev_properties props;
  ASSERT_EQ(dev_get_properties(&props, 0), DEV_SUCCESS);
  EXPECT_EQ(props.shared_mem_per_block, DEV_DEFAULT_DYNAMIC_SHARED);
  ASSERT_GT(props.shared_mem_per_block_optin, props.shared_mem_per_block);
  const unsigned block = THREADS_PER_BLOCK;
  const auto run = [&](size_t bytes) {
    device_array<uint32_t> mismatches(block);
    dev_memset(mismatches.get(), 0xFF, mismatches.bytes());
    dev_launch(opted_in_kernel, 1, block, bytes, nullptr, static_cast<unsigned>(bytes / 4), mismatches.get());
    const dev_error_t error = dev_get_last_error();
    const bool ran = mismatches.download() == std::vector<uint32_t>(block, 0u);
    EXPECT_EQ(ran, error == DEV_SUCCESS) << bytes << " bytes";
    return error;
  };
  const void* kernel = dev_kernel_handle(opted_in_kernel);
  dev_func_attributes attributes{};
  ASSERT_EQ(dev_func_get_attributes(&attributes, kernel), DEV_SUCCESS);
  EXPECT_EQ(attributes.max_dynamic_shared_bytes, DEV_DEFAULT_DYNAMIC_SHARED);
  EXPECT_EQ(run(DEV_DEFAULT_DYNAMIC_SHARED), DEV_SUCCESS);
  EXPECT_EQ(run(DEV_DEFAULT_DYNAMIC_SHARED + 4), DEV_ERROR_INVALID_CONFIGURATION);

  const size_t most = props.shared_mem_per_block_optin - attributes.static_shared_bytes;
  EXPECT_EQ(dev_func_set_max_dynamic_shared(kernel, most + 1), DEV_ERROR_INVALID_VALUE);
  EXPECT_EQ(dev_get_last_error(), DEV_ERROR_INVALID_VALUE);
  EXPECT_EQ(run(DEV_DEFAULT_DYNAMIC_SHARED + 4), DEV_ERROR_INVALID_CONFIGURATION) << "a refused opt-in grants nothing";

  dev_allow_dynamic_shared(opted_in_kernel, most);
  ASSERT_EQ(dev_get_last_error(), DEV_SUCCESS);
  ASSERT_EQ(dev_func_get_attributes(&attributes, kernel), DEV_SUCCESS);
  EXPECT_EQ(attributes.max_dynamic_shared_bytes, most);
  EXPECT_EQ(run(most), DEV_SUCCESS);
  EXPECT_EQ(run(most + 4), DEV_ERROR_INVALID_CONFIGURATION);
  // Other kernels keep the default.
  EXPECT_EQ(dev_func_get_attributes(&attributes, dev_kernel_handle(shared_roundtrip_kernel)), DEV_SUCCESS);
  EXPECT_EQ(attributes.max_dynamic_shared_bytes, DEV_DEFAULT_DYNAMIC_SHARED);
}

class DynamicShared : public ::testing::TestWithParam<std::tuple<size_t, unsigned>> {};

TEST_P(DynamicShared, EachThreadReadsBackWhatItsBlockWrote) {
  dev_properties props;
  ASSERT_EQ(dev_get_properties(&props, 0), DEV_SUCCESS);
  const auto [asked, block] = GetParam();
  const size_t bytes = asked ? asked : props.shared_mem_per_block;  // 0 stands for the largest grant
  const unsigned words = static_cast<unsigned>(bytes / sizeof(uint32_t));
  // More blocks than workers, so that blocks run side by side and back to back.
  const unsigned grid = 4 * static_cast<unsigned>(props.multiprocessor_count) + 3;
  device_array<uint32_t> mismatches(size_t{grid} * block);
  ASSERT_EQ(dev_memset(mismatches.get(), 0xFF, mismatches.bytes()), DEV_SUCCESS);

  dev_launch(shared_roundtrip_kernel, grid, block, bytes, nullptr, words, mismatches.get());
  ASSERT_EQ(dev_get_last_error(), DEV_SUCCESS);
  EXPECT_EQ(mismatches.download(), std::vector<uint32_t>(size_t{grid} * block, 0u));
}

INSTANTIATE_TEST_SUITE_P(SizesAndBlocks, DynamicShared,
                         ::testing::Combine(::testing::Values(size_t{4}, size_t{1020}, size_t{1024}, size_t{4096},
                                                              size_t{48 * 1024}, size_t{0}),
                                            ::testing::Values(256u, 33u, 1u)),
                         [](const ::testing::TestParamInfo<std::tuple<size_t, unsigned>>& info) {
                           const size_t bytes = std::get<0>(info.param);
                           return (bytes ? "shared_" + std::to_string(bytes) : std::string("largest_shared")) +
                                  "_block_" + std::to_string(std::get<1>(info.param));
                         });
