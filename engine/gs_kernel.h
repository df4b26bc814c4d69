// The body shared by the GPU-sieve trial-factoring kernels: block j takes bits
// j*bits_to_process .. (j+1)*bits_to_process - 1 of the sieve's bit array,
// lists the set bits in shared memory (k_deltas.h) and shares the listed
// candidates k = k_base + i*NUM_CLASSES among its threads, which test them in
// the phases of tf_phases.h and report the factors.
//
// The part is worked through in chunks of K_DELTAS_WORDS_PER_THREAD words per
// thread (one chunk for every processing size the configuration allows), a
// chunk in passes of as many set bits as the list holds, and a pass in rounds
// of one candidate per thread, so every set bit is tested exactly once
// whatever the launch supplied. A round runs as phases: set-up, one step per
// exponent bit (the bit loop outside the thread loops, so that the host
// vectorises each step over the block), verdict, then the reports in a scalar
// loop, as they need the atomic.
//
// List capacity: the whole rounds (of one offset per thread) that fit the
// launch's dynamic shared bytes, read from the launch itself
// (launch_dynamic_shared_bytes), so nothing is written beyond what the launch
// supplied. A launch with room for less than one round lists into `bitcount`
// instead, which is free once the ranks are known: slower, never wrong.
#pragma once

#include <cstdint>

#include "app/params.h"
#include "device/kernel.h"
#include "engine/factor_report.h"
#include "engine/int_types.h"
#include "engine/k_deltas.h"
#include "engine/k_offset.h"
#include "engine/tf_phases.h"

template <class Test>
VK_DEVICE void gs_kernel_body(VK_BLOCK_PARAM, uint32_t exp, int96 k_base, const uint32_t* bit_array,
                              uint32_t bits_to_process, int shiftcount, int192 b, uint32_t* RES,
                              int bit_max64) {
  VK_SHARED uint16_t bitcount[THREADS_PER_BLOCK];
  VK_DYNAMIC_SHARED(uint16_t, k_deltas);

  const uint32_t dynamic_capacity = launch_dynamic_shared_bytes(VK_BLOCK) / sizeof(uint16_t);
  const bool use_dynamic = dynamic_capacity >= VK_BLOCK_DIM;
  uint16_t* const list = use_dynamic ? k_deltas : bitcount;
  const uint32_t capacity = use_dynamic ? dynamic_capacity / VK_BLOCK_DIM * VK_BLOCK_DIM : VK_BLOCK_DIM;

  const uint64_t part_first_bit = static_cast<uint64_t>(VK_BLOCK_IDX) * bits_to_process;
  const uint32_t chunk_limit = 32 * K_DELTAS_WORDS_PER_THREAD * VK_BLOCK_DIM;

  VK_PER_THREAD(uint32_t, rank_begin);
  VK_PER_THREAD(uint32_t, rank_end);
  VK_PER_THREAD(uint32_t, hit);
  tf_phases<Test> ph;

  for (uint32_t chunk = 0; chunk < bits_to_process; chunk += chunk_limit) {
    const uint32_t chunk_bits = bits_to_process - chunk < chunk_limit ? bits_to_process - chunk : chunk_limit;
    const uint64_t chunk_first_bit = part_first_bit + chunk;
    const int96 k_chunk = k_plus_offset(k_base, chunk_first_bit);

    const uint32_t total =
        rank_k_deltas(VK_BLOCK, bit_array, chunk_first_bit, chunk_bits, bitcount, rank_begin, rank_end);

    for (uint32_t first_rank = 0; first_rank < total; first_rank += capacity) {
      const uint32_t listed = create_k_deltas(VK_BLOCK, bit_array, chunk_first_bit, chunk_bits, total,
                                              rank_begin, rank_end, first_rank, capacity, list);

      // Rounds of one candidate per thread; in the last round the threads
      // past the list test the padding (a listed candidate again) and drop
      // the result.
      for (uint32_t first = 0; first < listed; first += VK_BLOCK_DIM) {
        const uint16_t* const round = list + first;  // indexing by t alone lets the loop vectorise
        VK_THREADS(t) { ph.setup(t, exp, k_plus_offset(k_chunk, round[t]), bit_max64, b); }
        VK_ROLLED_LOOP
        for (int j = shiftcount - 1; j >= 0; --j) {
          const uint32_t bit = (exp >> j) & 1u;
          VK_THREADS(t) { ph.step(t, bit, bit_max64); }
        }
        VK_THREADS(t) {
          // Computed for every thread and masked: with a select (`? found : 0`)
          // g++ sinks the verdict into a branch, which stops vectorisation.
          VK_MY(hit, t) = ph.verdict(t) & (first + t < listed);
        }
        VK_THREADS_FLAGGED(t, hit) {
          const typename Test::words q = ph.q(t);
          report_factor(RES, q.limb2, q.limb1, q.limb0);
        }
      }
      VK_BARRIER();  // the list is read to its end before the next pass rewrites it
    }
  }
}
