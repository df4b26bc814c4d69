// Helpers shared by the device-layer tests: typed device buffers that free
// themselves, a kernel that blocks its stream until a flag is set, and bounded
// waits that fail a test instead of hanging it when the layer deadlocks.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "device/launch.h"
#include "device/runtime.h"

// A wait that has not ended after this many 1 ms polls counts as a deadlock.
// Two minutes: far beyond any honest wait, short enough to end a broken run.
inline constexpr int SAFETY_POLLS = 120000;

inline void sleep_one_poll() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

// Device memory of n elements of T, freed on scope exit.
template <class T>
class device_array {
 public:
  explicit device_array(size_t n) : n_(n) {
    void* p = nullptr;
    EXPECT_EQ(dev_malloc(&p, n * sizeof(T)), DEV_SUCCESS);
    ptr_ = static_cast<T*>(p);
  }
  ~device_array() { dev_free(ptr_); }
  device_array(const device_array&) = delete;
  device_array& operator=(const device_array&) = delete;

  T* get() const { return ptr_; }
  size_t size() const { return n_; }
  size_t bytes() const { return n_ * sizeof(T); }

  void upload(const std::vector<T>& host) {
    ASSERT_EQ(host.size(), n_);
    ASSERT_EQ(dev_memcpy(ptr_, host.data(), bytes(), DEV_MEMCPY_HOST_TO_DEVICE), DEV_SUCCESS);
  }
  std::vector<T> download() const {
    std::vector<T> host(n_);
    EXPECT_EQ(dev_memcpy(host.data(), ptr_, bytes(), DEV_MEMCPY_DEVICE_TO_HOST), DEV_SUCCESS);
    return host;
  }

 private:
  size_t n_;
  T* ptr_ = nullptr;
};

// Pinned host memory of n elements of T, freed on scope exit.
template <class T>
class pinned_array {
 public:
  explicit pinned_array(size_t n) : n_(n) {
    void* p = nullptr;
    EXPECT_EQ(dev_host_alloc(&p, n * sizeof(T)), DEV_SUCCESS);
    ptr_ = static_cast<T*>(p);
  }
  ~pinned_array() { dev_free_host(ptr_); }
  pinned_array(const pinned_array&) = delete;
  pinned_array& operator=(const pinned_array&) = delete;

  T* get() const { return ptr_; }
  T& operator[](size_t i) const { return ptr_[i]; }
  size_t bytes() const { return n_ * sizeof(T); }

 private:
  size_t n_;
  T* ptr_ = nullptr;
};

// A stream created and destroyed with the scope.
class scoped_stream {
 public:
  scoped_stream() { EXPECT_EQ(dev_stream_create(&stream_), DEV_SUCCESS); }
  ~scoped_stream() { dev_stream_destroy(stream_); }
  scoped_stream(const scoped_stream&) = delete;
  scoped_stream& operator=(const scoped_stream&) = delete;
  operator dev_stream_t() const { return stream_; }

 private:
  dev_stream_t stream_ = nullptr;
};

inline constexpr uint32_t GATE_RELEASED = 1;
inline constexpr uint32_t GATE_TIMED_OUT = 2;

// One thread that waits until *flag is non-zero, then stores GATE_RELEASED in
// *outcome; GATE_TIMED_OUT when the wait passed its bound. Launched with one
// block of one thread, it holds its stream (and one pool worker) until then.
VK_DEVICE bool gate_open(const uint32_t* flag) {
#if defined(__CUDA_ARCH__)
  return *static_cast<const volatile uint32_t*>(flag) != 0;
#else
  return __atomic_load_n(flag, __ATOMIC_ACQUIRE) != 0;
#endif
}

VK_DEVICE void gate_pause() {
#if defined(__CUDA_ARCH__)
  __nanosleep(1000000);
#else
  sleep_one_poll();
#endif
}

VK_KERNEL(gate_kernel, const uint32_t* flag, uint32_t* outcome) {
  VK_THREADS_SCALAR(t) {
    int polls = 0;
    while (!gate_open(flag) && polls < SAFETY_POLLS) {
      gate_pause();
      ++polls;
    }
    *outcome = polls < SAFETY_POLLS ? GATE_RELEASED : GATE_TIMED_OUT;
  }
}

inline void open_gate(uint32_t* flag) { __atomic_store_n(flag, 1u, __ATOMIC_RELEASE); }

// Polls dev_stream_query until the stream has drained; false if it never did.
inline bool wait_until_drained(dev_stream_t stream) {
  for (int polls = 0; polls < SAFETY_POLLS; ++polls) {
    if (dev_stream_query(stream) == DEV_SUCCESS) return true;
    sleep_one_poll();
  }
  return false;
}

// Opens the gate from another thread after a pause, so that a call made now
// on the test's thread has to wait for the gated work to show that it waits.
class delayed_gate_opener {
 public:
  explicit delayed_gate_opener(uint32_t* flag)
      : thread_([flag] {
          std::this_thread::sleep_for(std::chrono::milliseconds(30));
          open_gate(flag);
        }) {}
  ~delayed_gate_opener() { thread_.join(); }

 private:
  std::thread thread_;
};
