// The powering of one candidate per thread, run as phases over a block: set
// up (candidate q, its reciprocal, b mod q), one step per exponent bit, the
// verdict. Each phase is meant to be one thread loop; the host vectorises a
// loop whose body has no inner loop, which the one-call form Test::test (its
// bit loop inside) does not give. The exponent bit is the same for every
// thread, so the loop over the bits sits outside the thread loops:
//
//   tf_phases<Test> ph;
//   VK_THREADS(t) { ph.setup(t, exp, k_of_thread, bit_max64, b); }
//   for (int j = shiftcount - 1; j >= 0; --j) {
//     const uint32_t bit = (exp >> j) & 1u;
//     VK_THREADS(t) { ph.step(t, bit, bit_max64); }
//   }
//   VK_THREADS(t) { hit = ph.verdict(t); }   // q: ph.q(t)
//
// Each member is one call, so the structs live inside an inlined function
// rather than in the loop itself (where the host's SIMD lowering would give
// every one a per-lane array).
#pragma once

#include <cstdint>
#include <type_traits>

#include "device/kernel.h"
#include "engine/tf_residue_test.h"
#include "engine/tf_thread_store.h"

template <class Test, class = void>
struct tf_has_verdict : std::false_type {};
template <class Test>
struct tf_has_verdict<Test, std::void_t<decltype(&Test::verdict)>> : std::true_type {};

template <class Test>
struct tf_phases {
  using modulus = typename Test::modulus;
  using words = typename Test::words;

  thread_store<modulus> m;
  thread_store<words> r;

  VK_DEVICE void setup(unsigned t, uint32_t exp, typename Test::k_type k, int bit_max64, typename Test::b_type b) {
    const modulus mt = Test::setup(exp, k, bit_max64);
    m.store(t, mt);
    r.store(t, tf_start<Test>(mt, b, bit_max64));
  }

  // bit_max64 is the launch's own (see tf_steps_take_bit_max64).
  VK_DEVICE void step(unsigned t, uint32_t bit, int bit_max64) {
    r.store(t, tf_step<Test>(m.load(t), r.load(t), bit, bit_max64));
  }

  // 1 when thread t's candidate passes the residue test: the test's own
  // verdict where it has one (one that need not reduce r fully).
  VK_DEVICE uint32_t verdict(unsigned t) const {
    const modulus mt = m.load(t);
    if constexpr (tf_has_verdict<Test>::value) return Test::verdict(mt, r.load(t));
    else return Test::is_factor(Test::finish(mt, r.load(t)), mt.q);
  }

  VK_DEVICE words q(unsigned t) const { return m.load(t).q; }
};
