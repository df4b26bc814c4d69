// The host backend's answers when the system refuses a thread or memory:
// stream creation and allocations return the runtime's error (also pending
// for the next last-error query) and leave everything else working. The
// failures are injected through the backend's test control.
#include <gtest/gtest.h>

#include <vector>

#include "device/host/fault_injection.h"
#include "tests/device/device_test_util.h"
#include "tests/test_names.h"

namespace {

constexpr unsigned BLOCK = 64;
constexpr unsigned GRID = 4;
constexpr size_t N = size_t{GRID} * BLOCK;

VK_KERNEL(index_kernel, uint32_t* x) {
  VK_THREADS(t) { x[VK_BLOCK_IDX * VK_BLOCK_DIM + t] = VK_BLOCK_IDX * VK_BLOCK_DIM + t + 1; }
}

std::vector<uint32_t> indices_from_one() {
  std::vector<uint32_t> v(N);
  for (size_t i = 0; i < N; ++i) v[i] = static_cast<uint32_t>(i + 1);
  return v;
}

// Runs the kernel on the stream and reads the result back.
std::vector<uint32_t> run_on(dev_stream_t stream) {
  device_array<uint32_t> x(N);
  dev_launch(index_kernel, GRID, BLOCK, 0, stream, x.get());
  EXPECT_EQ(dev_synchronize(), DEV_SUCCESS);
  return x.download();
}

class HostFaults : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(dev_get_last_error(), DEV_SUCCESS); }
  void TearDown() override {
    host_fault_arm(host_fault::stream, 0);
    host_fault_arm(host_fault::alloc, 0);
  }
};

TEST_F(HostFaults, RefusedStreamIsAnErrorAndTheOthersStillWork) {
  host_fault_arm(host_fault::stream, 2);
  dev_stream_t streams[3] = {};
  const dev_error_t results[3] = {dev_stream_create(&streams[0]), dev_stream_create(&streams[1]),
                                  dev_stream_create(&streams[2])};
  EXPECT_EQ(results[0], DEV_SUCCESS);
  EXPECT_EQ(results[1], DEV_ERROR_MEMORY_ALLOCATION);
  EXPECT_EQ(streams[1], nullptr);
  EXPECT_EQ(results[2], DEV_SUCCESS);
  EXPECT_EQ(dev_get_last_error(), DEV_ERROR_MEMORY_ALLOCATION);
  EXPECT_EQ(dev_get_last_error(), DEV_SUCCESS);
  for (dev_stream_t s : {streams[0], streams[2]}) {
    EXPECT_EQ(run_on(s), indices_from_one());
    EXPECT_EQ(dev_stream_destroy(s), DEV_SUCCESS);
  }
}

struct allocation_case {
  const char* name;
  dev_error_t (*allocate)(void**, size_t);
  dev_error_t (*release)(void*);
};

class HostAllocationFaults : public HostFaults, public ::testing::WithParamInterface<allocation_case> {};

TEST_P(HostAllocationFaults, RefusedAllocationIsAnErrorAndANullPointer) {
  const allocation_case& c = GetParam();
  host_fault_arm(host_fault::alloc, 1);
  void* p = reinterpret_cast<void*>(uintptr_t{0x1000});
  EXPECT_EQ(c.allocate(&p, 4096), DEV_ERROR_MEMORY_ALLOCATION);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(dev_get_last_error(), DEV_ERROR_MEMORY_ALLOCATION);
  // Only the armed call fails.
  ASSERT_EQ(c.allocate(&p, 4096), DEV_SUCCESS);
  EXPECT_NE(p, nullptr);
  EXPECT_EQ(dev_get_last_error(), DEV_SUCCESS);
  EXPECT_EQ(c.release(p), DEV_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Kinds, HostAllocationFaults,
                         ::testing::Values(allocation_case{"device", dev_malloc, dev_free},
                                           allocation_case{"pinned", dev_host_alloc, dev_free_host}),
                         name_field{});

TEST_F(HostFaults, AllocationsCountAcrossDeviceAndPinnedMemory) {
  host_fault_arm(host_fault::alloc, 3);
  void* p[4] = {};
  const dev_error_t results[4] = {dev_malloc(&p[0], 64), dev_host_alloc(&p[1], 64), dev_host_alloc(&p[2], 64),
                                  dev_malloc(&p[3], 64)};
  EXPECT_EQ(results[0], DEV_SUCCESS);
  EXPECT_EQ(results[1], DEV_SUCCESS);
  EXPECT_EQ(results[2], DEV_ERROR_MEMORY_ALLOCATION);
  EXPECT_EQ(results[3], DEV_SUCCESS);
  EXPECT_EQ(p[2], nullptr);
  EXPECT_EQ(dev_get_last_error(), DEV_ERROR_MEMORY_ALLOCATION);
  dev_free(p[0]);
  dev_free_host(p[1]);
  dev_free(p[3]);
}

}  // namespace
