// The body shared by the CPU-sieve trial-factoring kernels: thread i of the
// grid (i = block * 256 + thread) tests k = k_base + k_tab[i] * NUM_CLASSES with
// its kernel's arithmetic, and the threads whose q passed report it.
//
// The body runs as the phases of tf_phases.h, then the reports, which need
// the atomic and so run as a scalar loop. On the GPU the phases run back to
// back in each thread.
#pragma once

#include <cstdint>

#include "app/params.h"
#include "device/kernel.h"
#include "engine/factor_report.h"
#include "engine/int_types.h"
#include "engine/k_offset.h"
#include "engine/tf_phases.h"

template <class Test>
VK_DEVICE void cpu_sieve_kernel_body(VK_BLOCK_PARAM, uint32_t exp, typename Test::k_type k_base,
                                     const uint32_t* k_tab, int shiftcount, typename Test::b_type b,
                                     uint32_t* RES, int bit_max64) {
  tf_phases<Test> ph;
  VK_PER_THREAD(uint32_t, hit);
  const uint32_t* const tab = k_tab + VK_BLOCK_IDX * VK_BLOCK_DIM;  // indexed by t alone: vectorises
  VK_THREADS(t) { ph.setup(t, exp, k_plus_offset(k_base, tab[t]), bit_max64, b); }
  VK_ROLLED_LOOP
  for (int j = shiftcount - 1; j >= 0; --j) {
    const uint32_t bit = (exp >> j) & 1u;
    VK_THREADS(t) { ph.step(t, bit, bit_max64); }
  }
  VK_THREADS(t) { VK_MY(hit, t) = ph.verdict(t); }
  VK_THREADS_FLAGGED(t, hit) {
    const typename Test::words q = ph.q(t);
    report_factor(RES, q.limb2, q.limb1, q.limb0);
  }
}
