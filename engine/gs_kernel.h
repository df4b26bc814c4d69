// The body shared by the GPU-sieve trial-factoring kernels: block j takes bits
// j*bits_to_process .. (j+1)*bits_to_process - 1 of the sieve's bit array,
// lists the set bits in shared memory (k_deltas.h) and shares the listed
// candidates k = k_base + i*NUM_CLASSES among its threads, which test them with
// Test::test and report the factors.
//
// The part is worked through in chunks of K_DELTAS_WORDS_PER_THREAD words per
// thread (one chunk for every processing size the configuration allows), and a chunk
// in passes of as many set bits as the list holds, so every set bit is tested
// exactly once whatever the launch supplied.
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

// k + offset*NUM_CLASSES, carried through all three words; exact while the
// product fits 64 bits (offsets below 2^51, far beyond any bit array).
VK_HOST_DEVICE int96 gs_k_plus(int96 k, uint64_t offset) {
  const uint64_t add = offset * NUM_CLASSES;
  const uint64_t low = (static_cast<uint64_t>(k.limb1) << 32 | k.limb0) + add;
  int96 r;
  r.limb0 = static_cast<uint32_t>(low);
  r.limb1 = static_cast<uint32_t>(low >> 32);
  r.limb2 = k.limb2 + (low < add ? 1u : 0u);
  return r;
}

// Test::test on the candidate k = (k_hi, k_mid, k_lo), with its verdict and q
// returned as a value. A record built or addressed in a thread loop's own body
// becomes a per-lane memory array on the host (and its reads gathers, which
// stop the loop from vectorising), so the loop hands over plain words only.
struct gs_verdict {
  uint32_t found;
  int96 q;
};

template <class Test>
VK_DEVICE gs_verdict gs_test(uint32_t exp, uint32_t k_lo, uint32_t k_mid, uint32_t k_hi, int shiftcount,
                             int192 b, int bit_max64) {
  const int96 k = {k_lo, k_mid, k_hi};
  gs_verdict v = {0, {0, 0, 0}};
  v.found = Test::test(exp, k, shiftcount, b, bit_max64, v.q);
  return v;
}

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
  VK_PER_THREAD(uint32_t, q_hi);
  VK_PER_THREAD(uint32_t, q_mid);
  VK_PER_THREAD(uint32_t, q_lo);

  for (uint32_t chunk = 0; chunk < bits_to_process; chunk += chunk_limit) {
    const uint32_t chunk_bits = bits_to_process - chunk < chunk_limit ? bits_to_process - chunk : chunk_limit;
    const uint64_t chunk_first_bit = part_first_bit + chunk;
    const int96 k_chunk = gs_k_plus(k_base, chunk_first_bit);
    const uint32_t k_chunk_lo = k_chunk.limb0, k_chunk_mid = k_chunk.limb1, k_chunk_hi = k_chunk.limb2;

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
        VK_THREADS(t) {
          const bool valid = first + t < listed;
          // 32-bit words only: the offset's product stays below 2^28.
          const uint32_t add = uint32_t{round[t]} * uint32_t{NUM_CLASSES};
          const uint32_t k_lo = k_chunk_lo + add;
          const uint32_t k_mid = k_chunk_mid + (k_lo < add ? 1u : 0u);
          const uint32_t k_hi = k_chunk_hi + (k_mid < k_chunk_mid ? 1u : 0u);
          const gs_verdict v = gs_test<Test>(exp, k_lo, k_mid, k_hi, shiftcount, b, bit_max64);
          VK_MY(hit, t) = valid ? v.found : 0;
          VK_MY(q_hi, t) = v.q.limb2;
          VK_MY(q_mid, t) = v.q.limb1;
          VK_MY(q_lo, t) = v.q.limb0;
        }
        VK_THREADS_SCALAR(t) {
          (void)t;  // on the GPU VK_MY names the thread's own register
          if (VK_MY(hit, t)) report_factor(RES, VK_MY(q_hi, t), VK_MY(q_mid, t), VK_MY(q_lo, t));
        }
      }
      VK_BARRIER();  // the list is read to its end before the next pass rewrites it
    }
  }
}
