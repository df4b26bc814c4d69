// Device and pinned memory: allocation and its failures, freeing null, copies
// in both directions synchronously and on a stream, and byte-wise memsets.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <numeric>
#include <vector>

#include "tests/device/device_test_util.h"

// Checks the device layer's memory calls by sending known bytes one way, reading them back and
// comparing them with what the host expects. The copy tests take their data from pattern, whose i
// >> 8 term shifts each 256-byte page by one: byte 256 is one more than byte 0, so a block landing
// on the wrong page shows. Failing calls also leave a last error, which a read returns and clears.
// That state outlives a test, so two tests first assert that nothing is pending.
std::vector<unsigned char> pattern(size_t bytes, unsigned seed) {
  std::vector<unsigned char> v(bytes);
  for (size_t i = 0; i < bytes; ++i) v[i] = static_cast<unsigned char>(i * 131 + seed * 7 + (i >> 8));
  return v;
}

TEST(DeviceMemory, FreeingNullDoesNothing) {
  ASSERT_EQ(dev_get_last_error(), DEV_SUCCESS);
  EXPECT_EQ(dev_free(nullptr), DEV_SUCCESS);
  EXPECT_EQ(dev_free_host(nullptr), DEV_SUCCESS);
  EXPECT_EQ(dev_get_last_error(), DEV_SUCCESS);
}

TEST(DeviceMemory, AllocationsAreUsableAndDistinct) {
  void* device = nullptr;
  void* host = nullptr;
  void* other = nullptr;
  ASSERT_EQ(dev_malloc(&device, 128), DEV_SUCCESS);
  ASSERT_EQ(dev_host_alloc(&host, 128), DEV_SUCCESS);
  ASSERT_EQ(dev_malloc(&other, 128), DEV_SUCCESS);
  ASSERT_NE(device, nullptr);
  ASSERT_NE(host, nullptr);
  EXPECT_NE(device, other);
  std::memset(host, 0x5A, 128);
  ASSERT_EQ(dev_memcpy(device, host, 128, DEV_MEMCPY_HOST_TO_DEVICE), DEV_SUCCESS);
  // Clearing the second block after the first is filled exposes an overlap: the read below would
  // then find zeros among the 0x5A bytes.
  ASSERT_EQ(dev_memset(other, 0, 128), DEV_SUCCESS);
  std::vector<unsigned char> back(128);
  ASSERT_EQ(dev_memcpy(back.data(), device, 128, DEV_MEMCPY_DEVICE_TO_HOST), DEV_SUCCESS);
  EXPECT_EQ(back, std::vector<unsigned char>(128, 0x5A));
  EXPECT_EQ(dev_free(device), DEV_SUCCESS);
  EXPECT_EQ(dev_free(other), DEV_SUCCESS);
  EXPECT_EQ(dev_free_host(host), DEV_SUCCESS);
}

TEST(DeviceMemory, ImpossibleAllocationFailsAndIsReported) {
  // SIZE_MAX wraps to a small number if an allocator rounds it up or adds a header. SIZE_MAX / 2
  // does not wrap but is still more than can be supplied, so both ways to fail are covered.
  for (size_t bytes : {SIZE_MAX, SIZE_MAX / 2}) {
    // Starting from a non-null value proves that the failing call itself writes the null.
    void* device = reinterpret_cast<void*>(uintptr_t{1});
    EXPECT_EQ(dev_malloc(&device, bytes), DEV_ERROR_MEMORY_ALLOCATION);
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(dev_get_last_error(), DEV_ERROR_MEMORY_ALLOCATION);
    void* host = reinterpret_cast<void*>(uintptr_t{1});
    EXPECT_EQ(dev_host_alloc(&host, bytes), DEV_ERROR_MEMORY_ALLOCATION);
    EXPECT_EQ(host, nullptr);
    EXPECT_EQ(dev_get_last_error(), DEV_ERROR_MEMORY_ALLOCATION);
    // The read just above took the error away, so a second one finds none.
    EXPECT_EQ(dev_get_last_error(), DEV_SUCCESS);
  }
}

class DeviceCopy : public ::testing::TestWithParam<size_t> {};

TEST_P(DeviceCopy, SynchronousCopiesBothWays) {
  const size_t bytes = GetParam();
  const std::vector<unsigned char> sent = pattern(bytes, 1);
  device_array<unsigned char> d(bytes);
  ASSERT_EQ(dev_memcpy(d.get(), sent.data(), bytes, DEV_MEMCPY_HOST_TO_DEVICE), DEV_SUCCESS);
  std::vector<unsigned char> received(bytes);
  ASSERT_EQ(dev_memcpy(received.data(), d.get(), bytes, DEV_MEMCPY_DEVICE_TO_HOST), DEV_SUCCESS);
  EXPECT_EQ(received, sent);
}

TEST_P(DeviceCopy, AsynchronousCopiesBothWaysThroughPinnedMemory) {
  const size_t bytes = GetParam();
  const std::vector<unsigned char> sent = pattern(bytes, 2);
  pinned_array<unsigned char> out(bytes), in(bytes);
  std::memcpy(out.get(), sent.data(), bytes);
  // Zeros cannot pass for copied data even at one byte, because pattern's first byte for seed 2 is
  // 14.
  std::memset(in.get(), 0, bytes);
  device_array<unsigned char> d(bytes);
  // Declared after the buffers, so it is destroyed before the memory its copies use.
  scoped_stream stream;
  ASSERT_EQ(dev_memcpy_async(d.get(), out.get(), bytes, DEV_MEMCPY_HOST_TO_DEVICE, stream), DEV_SUCCESS);
  ASSERT_EQ(dev_memcpy_async(in.get(), d.get(), bytes, DEV_MEMCPY_DEVICE_TO_HOST, stream), DEV_SUCCESS);
  // Both copies are queued on one stream, so the second reads what the first wrote. Neither the
  // comparison nor the release of the buffers may come before this wait.
  ASSERT_EQ(dev_synchronize(), DEV_SUCCESS);
  EXPECT_EQ(std::memcmp(in.get(), sent.data(), bytes), 0);
}

// The sizes 1, 3 and 1048581 are not multiples of a word, so a copy that moves whole words only
// would lose or overrun the tail.
INSTANTIATE_TEST_SUITE_P(Sizes, DeviceCopy,
                         ::testing::Values(size_t{1}, size_t{3}, size_t{128}, size_t{4096}, size_t{(1 << 20) + 5}),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return "bytes_" + std::to_string(info.param);
                         });

TEST(DeviceMemory, MemsetSetsExactlyTheGivenBytesToTheLowByteOfTheValue) {
  const size_t bytes = 64;
  device_array<unsigned char> d(bytes);
  ASSERT_EQ(dev_memset(d.get(), 0x11, bytes), DEV_SUCCESS);
  // 0x1AB does not fit a byte and is cut to 0xAB. The range covers offsets 3 to 7, with neither
  // end on a word boundary, and the 0x11 bytes around it reveal a write that strays.
  ASSERT_EQ(dev_memset(d.get() + 3, 0x1AB, 5), DEV_SUCCESS);
  std::vector<unsigned char> expected(bytes, 0x11);
  for (size_t i = 3; i < 8; ++i) expected[i] = 0xAB;
  EXPECT_EQ(d.download(), expected);
}

// The result buffer's count word is cleared on the default stream before a
// class; the words behind it keep their contents.
TEST(DeviceMemory, AsyncMemsetOnTheDefaultStreamClearsTheCountWord) {
  std::vector<uint32_t> res(32);
  // The words run from 100 to 131, all different and none zero, so both a missed clear and one
  // that reaches too far are visible.
  std::iota(res.begin(), res.end(), 100u);
  device_array<uint32_t> d_res(32);
  d_res.upload(res);
  ASSERT_EQ(dev_memset_async(d_res.get(), 0, sizeof(uint32_t), nullptr), DEV_SUCCESS);
  ASSERT_EQ(dev_synchronize(), DEV_SUCCESS);
  res[0] = 0;
  EXPECT_EQ(d_res.download(), res);
}

TEST(DeviceMemory, BadCopiesAreRefusedAndReported) {
  device_array<uint32_t> d(4);
  // Known zeros let the download at the end detect even a partial write, since src holds no zero.
  ASSERT_EQ(dev_memset(d.get(), 0, d.bytes()), DEV_SUCCESS);
  const uint32_t src[4] = {1, 2, 3, 4};
  ASSERT_EQ(dev_get_last_error(), DEV_SUCCESS);

  // Both pointers and the size are good here, so only the kind can cause the refusal.
  EXPECT_EQ(dev_memcpy(d.get(), src, sizeof src, static_cast<dev_memcpy_kind>(3)), DEV_ERROR_INVALID_VALUE);
  EXPECT_EQ(dev_get_last_error(), DEV_ERROR_INVALID_VALUE);
  EXPECT_EQ(dev_memcpy(nullptr, src, sizeof src, DEV_MEMCPY_HOST_TO_DEVICE), DEV_ERROR_INVALID_VALUE);
  EXPECT_EQ(dev_memcpy(d.get(), nullptr, sizeof src, DEV_MEMCPY_HOST_TO_DEVICE), DEV_ERROR_INVALID_VALUE);
  EXPECT_EQ(dev_memset(nullptr, 0, 4), DEV_ERROR_INVALID_VALUE);
  EXPECT_EQ(dev_get_last_error(), DEV_ERROR_INVALID_VALUE);
  // The three refusals above leave a single pending error rather than a queue of them: one read
  // returns it and the next reports success.
  EXPECT_EQ(dev_get_last_error(), DEV_SUCCESS);
  EXPECT_EQ(d.download(), std::vector<uint32_t>(4, 0u)) << "a refused copy wrote";

  // Nothing to copy is not an error, whatever the pointers.
  EXPECT_EQ(dev_memcpy(nullptr, nullptr, 0, DEV_MEMCPY_DEVICE_TO_HOST), DEV_SUCCESS);
  EXPECT_EQ(dev_memset(nullptr, 0, 0), DEV_SUCCESS);
  EXPECT_EQ(dev_get_last_error(), DEV_SUCCESS);
}
