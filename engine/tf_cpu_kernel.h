// The body shared by the CPU-sieve trial-factoring kernels: thread i of the
// grid (i = block * 256 + thread) tests k = k_base + k_tab[i] * NUM_CLASSES with
// its kernel's arithmetic, and the threads whose q passed report it.
//
// The body runs as phases: set up each thread's candidate, one thread loop per
// exponent bit (the host vectorises a loop whose body has no inner loop; the
// bit is the same for all threads), the residue test, and the reports, which
// need the atomic and so run as a scalar loop. On the GPU the phases run back
// to back in each thread.
#pragma once

#include <cstdint>

#include "app/params.h"
#include "device/kernel.h"
#include "engine/factor_report.h"
#include "engine/int_types.h"
#include "engine/tf_thread_store.h"

// k + offset * NUM_CLASSES, the carry taken into the top word.
VK_HOST_DEVICE int96 k_plus_offset(int96 k, uint32_t offset) {
  const uint64_t add = static_cast<uint64_t>(offset) * NUM_CLASSES;
  const uint64_t low = (static_cast<uint64_t>(k.limb1) << 32 | k.limb0) + add;
  return int96{static_cast<uint32_t>(low), static_cast<uint32_t>(low >> 32), k.limb2 + (low < add ? 1u : 0u)};
}

// The same on 24-bit words.
VK_HOST_DEVICE int72 k_plus_offset(int72 k, uint32_t offset) {
  const uint64_t c0 = static_cast<uint64_t>(k.limb0) + static_cast<uint64_t>(offset) * NUM_CLASSES;
  const uint64_t c1 = k.limb1 + (c0 >> 24);
  return int72{static_cast<uint32_t>(c0) & 0xFFFFFFu, static_cast<uint32_t>(c1) & 0xFFFFFFu,
               k.limb2 + static_cast<uint32_t>(c1 >> 24)};
}

// The phases' work for thread t. Each thread loop body is one call, so the
// structs live inside an inlined function rather than in the loop itself
// (where the host's SIMD lowering would give every one a per-lane array).
template <class Test>
struct cpu_sieve_thread {
  using modulus = typename Test::modulus;
  using words = typename Test::words;

  static VK_DEVICE void setup(thread_store<modulus>& m, thread_store<words>& r, unsigned t, uint32_t exp,
                              typename Test::k_type k, int bit_max64, typename Test::b_type b) {
    const modulus mt = Test::setup(exp, k, bit_max64);
    m.store(t, mt);
    r.store(t, Test::start(mt, b));
  }

  static VK_DEVICE void step(const thread_store<modulus>& m, thread_store<words>& r, unsigned t, uint32_t bit) {
    r.store(t, Test::step(m.load(t), r.load(t), bit));
  }

  static VK_DEVICE uint32_t verdict(const thread_store<modulus>& m, const thread_store<words>& r, unsigned t) {
    const modulus mt = m.load(t);
    return Test::is_factor(Test::finish(mt, r.load(t)), mt.q);
  }

  static VK_DEVICE void report(const thread_store<modulus>& m, unsigned t, uint32_t* RES) {
    const words q = m.load(t).q;
    report_factor(RES, q.limb2, q.limb1, q.limb0);
  }
};

template <class Test>
VK_DEVICE void cpu_sieve_kernel_body(VK_BLOCK_PARAM, uint32_t exp, typename Test::k_type k_base,
                                     const uint32_t* k_tab, int shiftcount, typename Test::b_type b,
                                     uint32_t* RES, int bit_max64) {
  using thread = cpu_sieve_thread<Test>;
  thread_store<typename Test::modulus> m;
  thread_store<typename Test::words> r;
  VK_PER_THREAD(uint32_t, hit);
  const uint32_t* const tab = k_tab + VK_BLOCK_IDX * VK_BLOCK_DIM;  // indexed by t alone: vectorises
  VK_THREADS(t) { thread::setup(m, r, t, exp, k_plus_offset(k_base, tab[t]), bit_max64, b); }
  for (int j = shiftcount - 1; j >= 0; --j) {
    const uint32_t bit = (exp >> j) & 1u;
    VK_THREADS(t) { thread::step(m, r, t, bit); }
  }
  VK_THREADS(t) { VK_MY(hit, t) = thread::verdict(m, r, t); }
  VK_THREADS_SCALAR(t) {
    if (VK_MY(hit, t)) thread::report(m, t, RES);
  }
}
