// A launch whose kernel arguments cannot be stored, because the system has no
// memory left at that moment, is refused with the out-of-memory error like
// any other refused launch: nothing runs, nothing is thrown. Its own program:
// it replaces the global operator new.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "tests/device/device_test_util.h"

namespace {

std::atomic<bool> refuse_allocations{false};

}  // namespace

void* operator new(std::size_t bytes) {
  if (!refuse_allocations.load()) {
    if (void* p = std::malloc(bytes ? bytes : 1)) return p;
  }
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

// Enough arguments that the launch must store them outside the call.
VK_KERNEL(mark_kernel, uint32_t* marks, uint32_t a, uint32_t b, uint32_t c) {
  VK_THREADS(t) { marks[VK_BLOCK_IDX * VK_BLOCK_DIM + t] = a + b + c; }
}

TEST(HostLaunch, ArgumentsThatCannotBeStoredAreAnOutOfMemoryRefusal) {
  ASSERT_EQ(dev_set_device(0), DEV_SUCCESS);
  device_array<uint32_t> marks(64);
  ASSERT_EQ(dev_memset(marks.get(), 0, marks.bytes()), DEV_SUCCESS);

  bool threw = false;
  refuse_allocations = true;
  try {
    dev_launch(mark_kernel, 2, 32, 0, nullptr, marks.get(), 1u, 2u, 3u);
  } catch (const std::bad_alloc&) {
    threw = true;
  }
  refuse_allocations = false;
  EXPECT_FALSE(threw) << "the launch let std::bad_alloc out";
  EXPECT_EQ(dev_get_last_error(), DEV_ERROR_MEMORY_ALLOCATION);
  ASSERT_EQ(dev_synchronize(), DEV_SUCCESS);
  for (uint32_t m : marks.download()) ASSERT_EQ(m, 0u);

  // With memory back, the same launch runs.
  dev_launch(mark_kernel, 2, 32, 0, nullptr, marks.get(), 1u, 2u, 3u);
  EXPECT_EQ(dev_get_last_error(), DEV_SUCCESS);
  ASSERT_EQ(dev_synchronize(), DEV_SUCCESS);
  for (uint32_t m : marks.download()) ASSERT_EQ(m, 6u);
}

}  // namespace
