// Atomics on device memory: the wrapping increment returns the old value and
// stores 0 once the old value reaches the limit; increments and adds from
// launches on several streams running at once are all counted exactly.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tests/device/device_test_util.h"

// Thread t applies one wrapping increment to cell t with its own limit.
VK_KERNEL(wrap_cases_kernel, uint32_t* cells, const uint32_t* limits, uint32_t* returned,
          unsigned cases) {
  VK_THREADS_SCALAR(t) {
    if (t < cases) returned[t] = vk_atomic_inc(&cells[t], limits[t]);
  }
}

VK_KERNEL(add_cases_kernel, uint32_t* cells, const uint32_t* addends, uint32_t* returned,
          unsigned cases) {
  VK_THREADS_SCALAR(t) {
    if (t < cases) returned[t] = vk_atomic_add(&cells[t], addends[t]);
  }
}

// Every thread counts itself into one word and adds its global index to another.
VK_KERNEL(count_kernel, uint32_t* count, uint32_t* index_sum) {
  VK_THREADS_SCALAR(t) {
    vk_atomic_inc(count, 0xFFFFFFFFu);
    vk_atomic_add(index_sum, VK_BLOCK_IDX * VK_BLOCK_DIM + t);
  }
}

// Every thread takes a ticket from a wrapping counter and tallies the ticket.
VK_KERNEL(ticket_kernel, uint32_t* counter, uint32_t limit, uint32_t* tally) {
  VK_THREADS_SCALAR(t) {
    (void)t;
    const uint32_t ticket = vk_atomic_inc(counter, limit);
    vk_atomic_add(&tally[ticket], 1u);
  }
}

struct inc_case {
  uint32_t start, limit, old, stored;
};

TEST(AtomicInc, ReturnsOldValueAndWrapsAtTheLimit) {
  const std::vector<inc_case> cases = {
      {0, 3, 0, 1},
      {2, 3, 2, 3},
      {3, 3, 3, 0},                 // old == limit: wraps
      {7, 3, 7, 0},                 // old above the limit: wraps too
      {0, 0, 0, 0},                 // limit 0 always stores 0
      {5, 0, 5, 0},
      {0xFFFFFFFEu, 0xFFFFFFFFu, 0xFFFFFFFEu, 0xFFFFFFFFu},
      {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0},
      {41, 100, 41, 42},
  };
  const unsigned n = static_cast<unsigned>(cases.size());
  std::vector<uint32_t> start, limits;
  for (const inc_case& c : cases) {
    start.push_back(c.start);
    limits.push_back(c.limit);
  }
  device_array<uint32_t> d_cells(n), d_limits(n), d_returned(n);
  d_cells.upload(start);
  d_limits.upload(limits);
  dev_launch(wrap_cases_kernel, 1, 32, 0, nullptr, d_cells.get(), d_limits.get(), d_returned.get(), n);
  ASSERT_EQ(dev_get_last_error(), DEV_SUCCESS);

  const std::vector<uint32_t> cells = d_cells.download(), returned = d_returned.download();
  for (unsigned i = 0; i < n; ++i) {
    EXPECT_EQ(returned[i], cases[i].old) << "start " << cases[i].start << " limit " << cases[i].limit;
    EXPECT_EQ(cells[i], cases[i].stored) << "start " << cases[i].start << " limit " << cases[i].limit;
  }
}

TEST(AtomicAdd, ReturnsOldValueAndWrapsModulo2To32) {
  const std::vector<uint32_t> start = {0, 10, 0xFFFFFFFFu, 0x80000000u};
  const std::vector<uint32_t> addends = {5, 0, 2, 0x80000000u};
  const std::vector<uint32_t> stored = {5, 10, 1, 0};
  const unsigned n = static_cast<unsigned>(start.size());
  device_array<uint32_t> d_cells(n), d_addends(n), d_returned(n);
  d_cells.upload(start);
  d_addends.upload(addends);
  dev_launch(add_cases_kernel, 1, 32, 0, nullptr, d_cells.get(), d_addends.get(), d_returned.get(), n);
  ASSERT_EQ(dev_get_last_error(), DEV_SUCCESS);
  EXPECT_EQ(d_returned.download(), start);
  EXPECT_EQ(d_cells.download(), stored);
}

constexpr unsigned STREAMS = 4;
constexpr unsigned LAUNCHES_PER_STREAM = 8;
constexpr unsigned GRID = 64;
constexpr unsigned BLOCK = THREADS_PER_BLOCK;

TEST(AtomicsAcrossStreams, CountEveryIncrementAndAddExactly) {
  device_array<uint32_t> d_totals(2);
  ASSERT_EQ(dev_memset(d_totals.get(), 0, d_totals.bytes()), DEV_SUCCESS);
  std::vector<std::unique_ptr<scoped_stream>> streams;
  for (unsigned s = 0; s < STREAMS; ++s) streams.push_back(std::make_unique<scoped_stream>());

  for (unsigned l = 0; l < LAUNCHES_PER_STREAM; ++l)
    for (auto& s : streams) dev_launch(count_kernel, GRID, BLOCK, 0, *s, d_totals.get(), d_totals.get() + 1);
  ASSERT_EQ(dev_get_last_error(), DEV_SUCCESS);
  ASSERT_EQ(dev_synchronize(), DEV_SUCCESS);

  const uint64_t launches = uint64_t{STREAMS} * LAUNCHES_PER_STREAM;
  const uint64_t threads = uint64_t{GRID} * BLOCK;
  const uint64_t index_sum = launches * (threads * (threads - 1) / 2);
  const std::vector<uint32_t> totals = d_totals.download();
  EXPECT_EQ(totals[0], launches * threads);
  EXPECT_EQ(totals[1], static_cast<uint32_t>(index_sum));  // wraps as the device word does
}

// With T increments from 0 and limit L the tickets run 0, 1, ..., L, 0, 1, ...
// so ticket v is handed out T / (L+1) times, once more if v < T mod (L+1).
TEST(AtomicsAcrossStreams, WrappingCounterHandsOutEveryTicketInTurn) {
  const uint32_t limit = 999;
  device_array<uint32_t> d_counter(1), d_tally(limit + 1);
  ASSERT_EQ(dev_memset(d_counter.get(), 0, d_counter.bytes()), DEV_SUCCESS);
  ASSERT_EQ(dev_memset(d_tally.get(), 0, d_tally.bytes()), DEV_SUCCESS);
  std::vector<std::unique_ptr<scoped_stream>> streams;
  for (unsigned s = 0; s < STREAMS; ++s) streams.push_back(std::make_unique<scoped_stream>());

  for (unsigned l = 0; l < LAUNCHES_PER_STREAM; ++l)
    for (auto& s : streams) dev_launch(ticket_kernel, GRID, BLOCK, 0, *s, d_counter.get(), limit, d_tally.get());
  ASSERT_EQ(dev_get_last_error(), DEV_SUCCESS);
  ASSERT_EQ(dev_synchronize(), DEV_SUCCESS);

  const uint64_t total = uint64_t{STREAMS} * LAUNCHES_PER_STREAM * GRID * BLOCK;
  const uint64_t period = uint64_t{limit} + 1;
  EXPECT_EQ(d_counter.download()[0], total % period);
  const std::vector<uint32_t> tally = d_tally.download();
  for (uint32_t v = 0; v <= limit; ++v)
    ASSERT_EQ(tally[v], total / period + (v < total % period ? 1 : 0)) << "ticket " << v;
}
