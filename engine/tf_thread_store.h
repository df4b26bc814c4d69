// Per-thread values that live across the phases of a kernel, stored so that
// the host's thread loops vectorise: word i of every thread's value sits in
// its own array (structure of arrays), so a loop over the threads reads and
// writes each word contiguously. On the GPU it is the thread's own value in
// registers.
#pragma once

#include <cstdint>

#include "app/params.h"
#include "device/kernel.h"

template <class T>
struct thread_store {
  static_assert(sizeof(T) % sizeof(uint32_t) == 0, "stored values are whole 32-bit words");
#if defined(__CUDACC__)
  T value;
  VK_DEVICE T load(unsigned) const { return value; }
  VK_DEVICE void store(unsigned, T x) { value = x; }
#else
  static constexpr unsigned WORDS = sizeof(T) / sizeof(uint32_t);
  struct words {
    uint32_t w[WORDS];
  };
  alignas(64) uint32_t word[WORDS][THREADS_PER_BLOCK];

  VK_DEVICE T load(unsigned t) const {
    words x;
#pragma GCC unroll 64  // must not stay a loop inside the vectorised thread loop
    for (unsigned i = 0; i < WORDS; ++i) x.w[i] = word[i][t];
    return __builtin_bit_cast(T, x);
  }
  VK_DEVICE void store(unsigned t, T value) {
    const words x = __builtin_bit_cast(words, value);
#pragma GCC unroll 64
    for (unsigned i = 0; i < WORDS; ++i) word[i][t] = x.w[i];
  }
#endif
};
