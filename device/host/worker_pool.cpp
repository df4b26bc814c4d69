// Worker pool of the host backend. Launches wait in a list; idle workers take
// the next blocks of the oldest launch that has blocks left, so launches from
// several streams share the workers. Normally blocks run in index order
// across all workers; in debug order a single worker runs each launch's blocks
// in a shuffled order.
#include "device/host/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <numeric>
#include <random>
#include <thread>
#include <vector>

#include "device/host/fault_injection.h"
#include "device/host/thread_start.h"

namespace {

struct grid_job {
  const host_block_function* run_block;
  unsigned grid;
  unsigned block_dim;
  size_t shared_bytes;
  std::vector<unsigned> order;  // block order; empty means 0..grid-1
  unsigned next = 0;            // next block to hand out (under the pool lock)
  unsigned done = 0;            // finished blocks (under the pool lock)
  std::condition_variable finished;
};

using shared_buffer = std::unique_ptr<void, void (*)(void*)>;

// A worker takes 1 / (CHUNKS_PER_WORKER x workers) of a launch's blocks left.
constexpr unsigned CHUNKS_PER_WORKER = 4;

class worker_pool {
 public:
  explicit worker_pool(bool debug_order) : debug_order_(debug_order) {}

  ~worker_pool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& w : workers_) w.join();
  }

  // One worker per hardware thread, each with its shared buffer; false (and
  // the workers started so far stopped by the destructor) when one fails.
  bool start() {
    unsigned n = std::thread::hardware_concurrency();
    if (n == 0) n = 1;
    try {
      shared_.reserve(n);
      workers_.reserve(n);
    } catch (const std::bad_alloc&) {
      return false;
    }
    for (unsigned i = 0; i < n; ++i) {
      // 64-byte alignment keeps shared arrays on cache lines and vector loads aligned.
      void* buffer = host_fault_due(host_fault::worker_buffer)
                         ? nullptr
                         : std::aligned_alloc(64, HOST_SHARED_BYTES_PER_BLOCK);
      if (buffer == nullptr) return false;
      shared_.emplace_back(buffer, std::free);
      std::thread worker;
      if (host_fault_due(host_fault::worker_thread) ||
          !host_start_thread(&worker, [this, i, buffer] { work(i, buffer); })) {
        return false;
      }
      workers_.push_back(std::move(worker));
    }
    return true;
  }

  unsigned size() const { return static_cast<unsigned>(workers_.size()); }

  void set_debug_order(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    debug_order_ = on;
  }

  void run(unsigned grid, unsigned block_dim, size_t shared_bytes, const host_block_function& fn) {
    if (grid == 0) return;
    grid_job job{&fn, grid, block_dim, shared_bytes, {}, 0, 0, {}};
    std::unique_lock<std::mutex> lock(mutex_);
    if (debug_order_) {
      job.order.resize(grid);
      std::iota(job.order.begin(), job.order.end(), 0u);
      std::shuffle(job.order.begin(), job.order.end(), shuffle_rng_);
    }
    jobs_.push_back(&job);
    wake_.notify_all();
    job.finished.wait(lock, [&] { return job.done == job.grid; });
  }

 private:
  void work(unsigned index, void* shared) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stopping_ || (!jobs_.empty() && (!debug_order_ || index == 0)); });
      if (stopping_) return;
      grid_job* job = jobs_.front();
      // Guided chunks: a share of what is left, so the lock is taken a few
      // dozen times per launch rather than twice per block, and single
      // blocks at the end keep the workers finishing together.
      const unsigned first = job->next;
      const unsigned count = std::max(1u, (job->grid - first) / (CHUNKS_PER_WORKER * size()));
      job->next += count;
      if (job->next == job->grid) jobs_.pop_front();
      lock.unlock();

      for (unsigned taken = first; taken < first + count; ++taken) {
        const unsigned block = job->order.empty() ? taken : job->order[taken];
        vk_block_context ctx{block, job->block_dim, job->grid, shared, job->shared_bytes};
        (*job->run_block)(ctx);
      }

      lock.lock();
      job->done += count;
      if (job->done == job->grid) job->finished.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<grid_job*> jobs_;
  bool debug_order_;
  bool stopping_ = false;
  std::mt19937 shuffle_rng_{20261221u};
  std::vector<shared_buffer> shared_;
  std::vector<std::thread> workers_;
};

std::mutex start_mutex;
std::atomic<bool> debug_order_requested{false};
// Once started, never destroyed: a process may end (exit code paths) while
// streams still run work on the pool, and its threads end with the process.
std::atomic<worker_pool*> running_pool{nullptr};

worker_pool& pool() { return *running_pool.load(std::memory_order_acquire); }

}  // namespace

bool host_pool_start() {
  if (running_pool.load(std::memory_order_acquire) != nullptr) return true;
  std::lock_guard<std::mutex> lock(start_mutex);
  if (running_pool.load(std::memory_order_acquire) != nullptr) return true;
  std::unique_ptr<worker_pool> candidate(new (std::nothrow) worker_pool(debug_order_requested.load()));
  if (candidate == nullptr || !candidate->start()) return false;
  running_pool.store(candidate.release(), std::memory_order_release);
  return true;
}

unsigned host_worker_count() { return host_pool_start() ? pool().size() : 0; }

void host_run_grid(unsigned grid, unsigned block_dim, size_t shared_bytes,
                   const host_block_function& run_block) {
  pool().run(grid, block_dim, shared_bytes, run_block);
}

void host_pool_set_debug_order(bool on) {
  std::lock_guard<std::mutex> lock(start_mutex);
  debug_order_requested.store(on);
  if (worker_pool* p = running_pool.load(std::memory_order_acquire)) p->set_debug_order(on);
}
