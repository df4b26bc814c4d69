// Streams: work on one stream runs in the order it was queued; a stream held
// up by a blocked kernel does not hold up another stream; the default stream
// waits for all earlier work and runs before all later work; query tells a
// busy stream from a drained one; destroying a stream finishes its work.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/int_types.h"
#include "tests/device/device_test_util.h"

constexpr unsigned BLOCK = THREADS_PER_BLOCK;
constexpr unsigned GRID = 8;
constexpr size_t N = size_t{GRID} * BLOCK;

// x = 3x + i does not commute with the memsets around it, so the results
// show the order in which the work ran.
VK_KERNEL(step_kernel, uint32_t* x) {
  VK_THREADS(t) {
    const uint32_t i = VK_BLOCK_IDX * VK_BLOCK_DIM + t;
    x[i] = 3 * x[i] + i;
  }
}

VK_KERNEL(fill_kernel, uint32_t* x, uint32_t value) {
  VK_THREADS(t) { x[VK_BLOCK_IDX * VK_BLOCK_DIM + t] = value; }
}

VK_KERNEL(store_int96_kernel, uint32_t* out, int96 value) {
  VK_THREADS_SCALAR(t) {
    if (t == 0) {
      out[0] = value.limb0;
      out[1] = value.limb1;
      out[2] = value.limb2;
    }
  }
}

uint32_t step(uint32_t x, uint32_t i) { return 3 * x + i; }

// A gate flag in pinned memory that the test's thread sets, as a host would
// set mapped memory that a kernel polls.
struct gate {
  pinned_array<uint32_t> flag{1};
  device_array<uint32_t> outcome{1};
  gate() { flag[0] = 0; }
  ~gate() { open(); }  // a test that fails early must not leave its stream blocked
  void block(dev_stream_t stream) { dev_launch(gate_kernel, 1, 1, 0, stream, flag.get(), outcome.get()); }
  void open() { open_gate(flag.get()); }
  uint32_t result() const { return outcome.download()[0]; }
};

TEST(StreamOrder, WorkOnOneStreamRunsInQueueOrder) {
  scoped_stream stream;
  gate g;
  device_array<uint32_t> d_x(N);
  pinned_array<uint32_t> first(N), second(N);
  for (size_t i = 0; i < N; ++i) first[i] = second[i] = 0xDEADBEEFu;

  g.block(stream);
  ASSERT_EQ(dev_memset_async(d_x.get(), 0x01, d_x.bytes(), stream), DEV_SUCCESS);
  dev_launch(step_kernel, GRID, BLOCK, 0, stream, d_x.get());
  dev_launch(step_kernel, GRID, BLOCK, 0, stream, d_x.get());
  ASSERT_EQ(dev_memcpy_async(first.get(), d_x.get(), d_x.bytes(), DEV_MEMCPY_DEVICE_TO_HOST, stream), DEV_SUCCESS);
  ASSERT_EQ(dev_memset_async(d_x.get(), 0, d_x.bytes(), stream), DEV_SUCCESS);
  dev_launch(step_kernel, GRID, BLOCK, 0, stream, d_x.get());
  ASSERT_EQ(dev_memcpy_async(second.get(), d_x.get(), d_x.bytes(), DEV_MEMCPY_DEVICE_TO_HOST, stream), DEV_SUCCESS);
  ASSERT_EQ(dev_get_last_error(), DEV_SUCCESS);

  // Everything queued behind the blocked kernel waits for it.
  EXPECT_EQ(dev_stream_query(stream), DEV_ERROR_NOT_READY);
  EXPECT_EQ(first[0], 0xDEADBEEFu);
  EXPECT_EQ(second[N - 1], 0xDEADBEEFu);

  g.open();
  ASSERT_EQ(dev_synchronize(), DEV_SUCCESS);
  EXPECT_EQ(g.result(), GATE_RELEASED);
  for (uint32_t i = 0; i < N; ++i) {
    ASSERT_EQ(first[i], step(step(0x01010101u, i), i)) << i;
    ASSERT_EQ(second[i], step(0, i)) << i;
  }
}

TEST(StreamOrder, KernelArgumentsAreTakenAtLaunch) {
  scoped_stream stream;
  gate g;
  device_array<uint32_t> d_out(3);
  int96 value{0x11111111u, 0x22222222u, 0x33333333u};

  g.block(stream);
  dev_launch(store_int96_kernel, 1, 1, 0, stream, d_out.get(), value);
  value = {0, 0, 0};
  g.open();
  ASSERT_EQ(dev_synchronize(), DEV_SUCCESS);
  EXPECT_EQ(d_out.download(), (std::vector<uint32_t>{0x11111111u, 0x22222222u, 0x33333333u}));
}

// Sets the gate flag with an atomic, as the gate kernel polls it.
VK_KERNEL(open_gate_kernel, uint32_t* flag) {
  VK_THREADS_SCALAR(t) {
    if (t == 0) vk_atomic_add(flag, 1u);
  }
}

bool device_has_two_workers() {
  dev_properties props;
  return dev_get_properties(&props, 0) == DEV_SUCCESS && props.multiprocessor_count >= 2;
}

TEST(StreamIndependence, WorkOnAnotherStreamReleasesABlockedStream) {
  if (!device_has_two_workers()) GTEST_SKIP() << "one worker: a blocked kernel holds all of the device";
  scoped_stream a, b;
  device_array<uint32_t> d_flag(1), d_outcome(1);
  ASSERT_EQ(dev_memset(d_flag.get(), 0, d_flag.bytes()), DEV_SUCCESS);

  // Stream a can only finish if stream b runs while a is blocked.
  dev_launch(gate_kernel, 1, 1, 0, a, d_flag.get(), d_outcome.get());
  dev_launch(open_gate_kernel, 1, 1, 0, b, d_flag.get());
  ASSERT_EQ(dev_synchronize(), DEV_SUCCESS);
  EXPECT_EQ(d_outcome.download()[0], GATE_RELEASED);
}

TEST(StreamIndependence, KernelsOnAnotherStreamFinishWhileOneIsBlocked) {
  if (!device_has_two_workers()) GTEST_SKIP() << "one worker: a blocked kernel holds all of the device";
  scoped_stream a, b;
  gate g;
  device_array<uint32_t> d_x(N);
  pinned_array<uint32_t> result(N);

  g.block(a);
  ASSERT_EQ(dev_memset_async(d_x.get(), 0, d_x.bytes(), b), DEV_SUCCESS);
  dev_launch(step_kernel, GRID, BLOCK, 0, b, d_x.get());
  ASSERT_EQ(dev_memcpy_async(result.get(), d_x.get(), d_x.bytes(), DEV_MEMCPY_DEVICE_TO_HOST, b), DEV_SUCCESS);

  ASSERT_TRUE(wait_until_drained(b)) << "stream b never drained while stream a was blocked";
  EXPECT_EQ(dev_stream_query(a), DEV_ERROR_NOT_READY);
  for (uint32_t i = 0; i < N; ++i) ASSERT_EQ(result[i], step(0, i)) << i;

  g.open();
  ASSERT_TRUE(wait_until_drained(a));
  EXPECT_EQ(g.result(), GATE_RELEASED);
}

// The default-stream call is made while stream a is still blocked; the gate
// opens a moment later from another thread, and the call must have waited.
TEST(DefaultStream, SynchronousCopyWaitsForEarlierWorkOfOtherStreams) {
  scoped_stream a;
  gate g;
  device_array<uint32_t> d_x(N);
  ASSERT_EQ(dev_memset(d_x.get(), 0, d_x.bytes()), DEV_SUCCESS);
  g.block(a);
  dev_launch(fill_kernel, GRID, BLOCK, 0, a, d_x.get(), 77u);

  std::vector<uint32_t> host(N);
  {
    delayed_gate_opener opener(g.flag.get());
    ASSERT_EQ(dev_memcpy(host.data(), d_x.get(), d_x.bytes(), DEV_MEMCPY_DEVICE_TO_HOST), DEV_SUCCESS);
  }
  EXPECT_EQ(host, std::vector<uint32_t>(N, 77u));
  EXPECT_EQ(g.result(), GATE_RELEASED);
}

TEST(DefaultStream, MemsetAndLaunchWaitForEarlierWorkOfOtherStreams) {
  scoped_stream a, b;
  gate ga, gb;
  device_array<uint32_t> d_x(N), d_y(N);
  ga.block(a);
  dev_launch(fill_kernel, GRID, BLOCK, 0, a, d_x.get(), 5u);
  gb.block(b);
  dev_launch(fill_kernel, GRID, BLOCK, 0, b, d_y.get(), 6u);
  {
    delayed_gate_opener opener_a(ga.flag.get()), opener_b(gb.flag.get());
    // Both must land after the fills; run early they would be overwritten.
    ASSERT_EQ(dev_memset_async(d_x.get(), 0, d_x.bytes(), nullptr), DEV_SUCCESS);
    dev_launch(fill_kernel, GRID, BLOCK, 0, nullptr, d_y.get(), 9u);
  }
  ASSERT_EQ(dev_get_last_error(), DEV_SUCCESS);
  ASSERT_EQ(dev_synchronize(), DEV_SUCCESS);
  EXPECT_EQ(d_x.download(), std::vector<uint32_t>(N, 0u));
  EXPECT_EQ(d_y.download(), std::vector<uint32_t>(N, 9u));
}

TEST(DefaultStream, RunsBeforeLaterWorkOfOtherStreams) {
  scoped_stream a;
  device_array<uint32_t> d_x(N);
  pinned_array<uint32_t> result(N);
  dev_launch(fill_kernel, GRID, BLOCK, 0, nullptr, d_x.get(), 4u);
  ASSERT_EQ(dev_memset_async(d_x.get() + 1, 0, sizeof(uint32_t), nullptr), DEV_SUCCESS);
  dev_launch(step_kernel, GRID, BLOCK, 0, a, d_x.get());
  ASSERT_EQ(dev_memcpy_async(result.get(), d_x.get(), d_x.bytes(), DEV_MEMCPY_DEVICE_TO_HOST, a), DEV_SUCCESS);
  ASSERT_EQ(dev_synchronize(), DEV_SUCCESS);
  for (uint32_t i = 0; i < N; ++i) ASSERT_EQ(result[i], step(i == 1 ? 0 : 4, i)) << i;
}

TEST(StreamQuery, NotReadyWhileBlockedThenSuccessOnceDrained) {
  scoped_stream busy, idle;
  gate g;
  EXPECT_EQ(dev_stream_query(busy), DEV_SUCCESS);  // nothing queued yet

  g.block(busy);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(dev_stream_query(busy), DEV_ERROR_NOT_READY);
  EXPECT_EQ(dev_stream_query(idle), DEV_SUCCESS);
  // "Not ready" is an answer, not an error: nothing is left pending.
  EXPECT_EQ(dev_get_last_error(), DEV_SUCCESS);

  g.open();
  ASSERT_TRUE(wait_until_drained(busy));
  EXPECT_EQ(dev_stream_query(busy), DEV_SUCCESS);
  EXPECT_EQ(g.result(), GATE_RELEASED);
}

TEST(StreamLifetime, DestroyFinishesQueuedWork) {
  dev_stream_t stream = nullptr;
  ASSERT_EQ(dev_stream_create(&stream), DEV_SUCCESS);
  gate g;
  device_array<uint32_t> d_x(N);
  g.block(stream);
  dev_launch(fill_kernel, GRID, BLOCK, 0, stream, d_x.get(), 12u);
  {
    delayed_gate_opener opener(g.flag.get());
    ASSERT_EQ(dev_stream_destroy(stream), DEV_SUCCESS);
  }
  EXPECT_EQ(d_x.download(), std::vector<uint32_t>(N, 12u));
}

TEST(StreamLifetime, FreeWaitsForWorkThatMayStillUseTheMemory) {
  scoped_stream stream;
  gate g;
  void* scratch = nullptr;
  ASSERT_EQ(dev_malloc(&scratch, N * sizeof(uint32_t)), DEV_SUCCESS);
  g.block(stream);
  dev_launch(fill_kernel, GRID, BLOCK, 0, stream, static_cast<uint32_t*>(scratch), 1u);
  {
    delayed_gate_opener opener(g.flag.get());
    ASSERT_EQ(dev_free(scratch), DEV_SUCCESS);
    EXPECT_EQ(dev_stream_query(stream), DEV_SUCCESS) << "freed while a kernel could still write to it";
  }
}

// Pinned memory is the source of asynchronous copies: freeing it must wait
// for a copy still queued, as freeing device memory waits for kernels.
TEST(StreamLifetime, FreeHostWaitsForCopiesThatMayStillReadIt) {
  scoped_stream stream;
  gate g;
  device_array<uint32_t> d_x(N);
  void* table = nullptr;
  ASSERT_EQ(dev_host_alloc(&table, N * sizeof(uint32_t)), DEV_SUCCESS);
  std::memset(table, 0x3C, N * sizeof(uint32_t));
  g.block(stream);
  ASSERT_EQ(dev_memcpy_async(d_x.get(), table, d_x.bytes(), DEV_MEMCPY_HOST_TO_DEVICE, stream), DEV_SUCCESS);
  {
    delayed_gate_opener opener(g.flag.get());
    ASSERT_EQ(dev_free_host(table), DEV_SUCCESS);
    EXPECT_EQ(dev_stream_query(stream), DEV_SUCCESS) << "freed while a copy could still read it";
  }
  EXPECT_EQ(d_x.download(), std::vector<uint32_t>(N, 0x3C3C3C3Cu));
}

TEST(StreamLifetime, UnknownStreamsAreRefused) {
  dev_stream_t stream = nullptr;
  ASSERT_EQ(dev_stream_create(&stream), DEV_SUCCESS);
  ASSERT_EQ(dev_stream_destroy(stream), DEV_SUCCESS);
  ASSERT_EQ(dev_get_last_error(), DEV_SUCCESS);

  device_array<uint32_t> d_x(4);
  ASSERT_EQ(dev_memset(d_x.get(), 0, d_x.bytes()), DEV_SUCCESS);
  const uint32_t fill[4] = {1, 2, 3, 4};
  EXPECT_EQ(dev_stream_query(stream), DEV_ERROR_INVALID_RESOURCE_HANDLE);
  EXPECT_EQ(dev_get_last_error(), DEV_ERROR_INVALID_RESOURCE_HANDLE);
  EXPECT_EQ(dev_memcpy_async(d_x.get(), fill, sizeof fill, DEV_MEMCPY_HOST_TO_DEVICE, stream),
            DEV_ERROR_INVALID_RESOURCE_HANDLE);
  EXPECT_EQ(dev_memset_async(d_x.get(), 0, d_x.bytes(), stream), DEV_ERROR_INVALID_RESOURCE_HANDLE);
  EXPECT_EQ(dev_get_last_error(), DEV_ERROR_INVALID_RESOURCE_HANDLE);
  dev_launch(fill_kernel, 1, 4, 0, stream, d_x.get(), 9u);
  EXPECT_EQ(dev_get_last_error(), DEV_ERROR_INVALID_RESOURCE_HANDLE);
  ASSERT_EQ(dev_synchronize(), DEV_SUCCESS);
  EXPECT_EQ(d_x.download(), std::vector<uint32_t>(4, 0u)) << "work on an unknown stream ran";
  EXPECT_EQ(dev_stream_destroy(stream), DEV_ERROR_INVALID_RESOURCE_HANDLE);
  EXPECT_EQ(dev_get_last_error(), DEV_ERROR_INVALID_RESOURCE_HANDLE);
  EXPECT_EQ(dev_get_last_error(), DEV_SUCCESS);
}
