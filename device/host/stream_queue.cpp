// In-order stream queues of the host backend (see stream_queue.h).
#include "device/host/stream_queue.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "device/host/fault_injection.h"
#include "device/host/thread_start.h"

// Runs each stream's tasks one at a time, in the order queued, on that stream's own thread.
// Enqueue appends under the stream's mutex and wakes dispatch(), which signals drained once the
// queue is empty again. A global registry, with a mutex of its own, lists the live streams so that
// the default stream can wait on them all.
struct dev_stream {
  std::mutex mutex;
  std::condition_variable work_arrived;
  std::condition_variable drained;
  std::deque<std::function<void()>> queue;
  bool running = false;  // the dispatcher is inside a task
  bool closing = false;
  std::thread dispatcher;

  // Call with mutex held. The running flag matters because dispatch() pops a task before running
  // it: with one task in progress the queue is already empty.
  bool idle() const { return queue.empty() && !running; }

  void dispatch() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      work_arrived.wait(lock, [&] { return closing || !queue.empty(); });
      // Closing alone does not end the loop: with three tasks left, all three still run first.
      if (queue.empty()) return;  // closing and nothing left
      std::function<void()> task = std::move(queue.front());
      queue.pop_front();
      running = true;
      // Unlocked while the task runs, so callers can queue or query meanwhile.
      lock.unlock();
      task();
      lock.lock();
      running = false;
      if (queue.empty()) drained.notify_all();
    }
  }

  // Lets the dispatcher run out and waits for it.
  void close() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      closing = true;
    }
    work_arrived.notify_all();
    dispatcher.join();
  }

  void wait_idle() {
    std::unique_lock<std::mutex> lock(mutex);
    drained.wait(lock, [&] { return idle(); });
  }
};

namespace {

std::mutex registry_mutex;
std::vector<dev_stream*>& registry() {
  // Never deleted, so the list stays usable during static destruction at exit.
  static std::vector<dev_stream*>* streams = new std::vector<dev_stream*>;
  return *streams;
}

}  // namespace

dev_stream_t host_stream_create() {
  if (host_fault_due(host_fault::stream)) return nullptr;
  auto* s = new (std::nothrow) dev_stream;
  if (s == nullptr) return nullptr;
  if (!host_start_thread(&s->dispatcher, [s] { s->dispatch(); })) {
    delete s;
    return nullptr;
  }
  try {
    std::lock_guard<std::mutex> lock(registry_mutex);
    registry().push_back(s);
  } catch (const std::bad_alloc&) {
    // The dispatcher is already running here; destroying a joinable std::thread would terminate
    // the process.
    s->close();
    delete s;
    return nullptr;
  }
  return s;
}

bool host_stream_is_known(dev_stream_t stream) {
  if (stream == nullptr) return true;
  std::lock_guard<std::mutex> lock(registry_mutex);
  auto& r = registry();
  return std::find(r.begin(), r.end(), stream) != r.end();
}

void host_stream_destroy(dev_stream_t stream) {
  {
    std::lock_guard<std::mutex> lock(registry_mutex);
    auto& r = registry();
    r.erase(std::remove(r.begin(), r.end(), stream), r.end());
  }
  stream->close();
  delete stream;
}

bool host_stream_idle(dev_stream_t stream) {
  if (stream == nullptr) {
    std::lock_guard<std::mutex> lock(registry_mutex);
    for (dev_stream* s : registry()) {
      // Lock order is registry first, then stream.
      std::lock_guard<std::mutex> slock(s->mutex);
      if (!s->idle()) return false;
    }
    return true;
  }
  std::lock_guard<std::mutex> lock(stream->mutex);
  return stream->idle();
}

void host_streams_drain() {
  std::vector<dev_stream*> streams;
  {
    std::lock_guard<std::mutex> lock(registry_mutex);
    // Copies the list so that long waits don't hold the registry lock and block stream creation.
    streams = registry();
  }
  for (dev_stream* s : streams) s->wait_idle();
}

bool host_stream_enqueue(dev_stream_t stream, std::function<void()> task) {
  if (stream == nullptr) {
    host_streams_drain();
    task();
    return true;
  }
  try {
    std::lock_guard<std::mutex> lock(stream->mutex);
    stream->queue.push_back(std::move(task));
  } catch (const std::bad_alloc&) {
    return false;
  }
  // One wakeup is enough, as only the dispatcher waits on work_arrived.
  stream->work_arrived.notify_one();
  return true;
}
