// The host device's workers start with the device's selection. When a worker
// thread or a worker's shared buffer cannot be had, the selection fails with
// the runtime's error and nothing runs half-started; once the system gives
// them, selection and launches work. Its own program: the pool starts once
// per process.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "device/host/fault_injection.h"
#include "tests/device/device_test_util.h"

namespace {

VK_KERNEL(square_kernel, uint32_t* x) {
  VK_THREADS(t) {
    const uint32_t i = VK_BLOCK_IDX * VK_BLOCK_DIM + t;
    x[i] = i * i;
  }
}

struct refusal_case {
  const char* name;
  host_fault point;
  unsigned nth;
};

TEST(HostPoolStart, RefusedWorkersFailTheDeviceSelectionUntilTheyCanBeHad) {
  const unsigned workers = std::max(1u, std::thread::hardware_concurrency());
  const refusal_case cases[] = {
      {"first worker's shared buffer", host_fault::worker_buffer, 1},
      {"last worker's shared buffer", host_fault::worker_buffer, workers},
      {"first worker thread", host_fault::worker_thread, 1},
      {"last worker thread", host_fault::worker_thread, workers},
  };
  for (const refusal_case& c : cases) {
    host_fault_arm(c.point, c.nth);
    EXPECT_EQ(dev_set_device(0), DEV_ERROR_MEMORY_ALLOCATION) << c.name;
    EXPECT_EQ(dev_get_last_error(), DEV_ERROR_MEMORY_ALLOCATION) << c.name;
    host_fault_arm(c.point, 0);
  }
  // A launch before any successful start fails the same way and runs nothing.
  host_fault_arm(host_fault::worker_thread, 1);
  std::vector<uint32_t> untouched(512, 7u);
  {
    device_array<uint32_t> x(512);
    x.upload(untouched);
    dev_launch(square_kernel, 2, 256, 0, nullptr, x.get());
    EXPECT_EQ(dev_get_last_error(), DEV_ERROR_MEMORY_ALLOCATION);
    EXPECT_EQ(x.download(), untouched);
  }
  host_fault_arm(host_fault::worker_thread, 0);

  ASSERT_EQ(dev_set_device(0), DEV_SUCCESS);
  dev_properties props;
  ASSERT_EQ(dev_get_properties(&props, 0), DEV_SUCCESS);
  EXPECT_EQ(props.multiprocessor_count, static_cast<int>(workers));
  device_array<uint32_t> x(512);
  dev_launch(square_kernel, 2, 256, 0, nullptr, x.get());
  ASSERT_EQ(dev_get_last_error(), DEV_SUCCESS);
  const std::vector<uint32_t> squares = x.download();
  for (uint32_t i = 0; i < 512; ++i) ASSERT_EQ(squares[i], i * i) << i;
}

}  // namespace
