// Worker pool of the host backend. Launches wait in a list; idle workers take
// the next block of the oldest launch that has blocks left, so launches from
// several streams share the workers. Normally blocks run in index order
// across all workers; in debug order a single worker runs each launch's blocks
// in a shuffled order.
#include "device/host/worker_pool.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <numeric>
#include <random>
#include <thread>
#include <vector>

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

class worker_pool {
 public:
  worker_pool() {
    unsigned n = std::thread::hardware_concurrency();
    if (n == 0) n = 1;
    workers_.reserve(n);
    for (unsigned i = 0; i < n; ++i) workers_.emplace_back([this, i] { work(i); });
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
  void work(unsigned index) {
    // 64-byte alignment keeps shared arrays on cache lines and vector loads aligned.
    std::unique_ptr<void, void (*)(void*)> shared(std::aligned_alloc(64, HOST_SHARED_BYTES_PER_BLOCK),
                                                   std::free);
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return (!jobs_.empty() && (!debug_order_ || index == 0)); });
      grid_job* job = jobs_.front();
      const unsigned taken = job->next++;
      if (job->next == job->grid) jobs_.pop_front();
      const unsigned block = job->order.empty() ? taken : job->order[taken];
      lock.unlock();

      vk_block_context ctx{block, job->block_dim, job->grid, shared.get(), job->shared_bytes};
      (*job->run_block)(ctx);

      lock.lock();
      if (++job->done == job->grid) job->finished.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<grid_job*> jobs_;
  bool debug_order_ = false;
  std::mt19937 shuffle_rng_{20261221u};
  std::vector<std::thread> workers_;
};

// Never destroyed: a process may end (exit code paths) while streams still
// run work on the pool, and its threads end with the process.
worker_pool& pool() {
  static worker_pool* instance = new worker_pool;
  return *instance;
}

}  // namespace

unsigned host_worker_count() { return pool().size(); }

void host_run_grid(unsigned grid, unsigned block_dim, size_t shared_bytes,
                   const host_block_function& run_block) {
  pool().run(grid, block_dim, shared_bytes, run_block);
}

void host_pool_set_debug_order(bool on) { pool().set_debug_order(on); }
