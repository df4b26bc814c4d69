// Block-level listing of the set bits of a GPU-sieve bit array: every thread
// counts the set bits of its words by population count, a block-wide prefix
// sum over those counts gives each thread its rank range, and create_k_deltas
// writes the 16-bit offsets of the bits whose rank falls into a window.
//
// Words of a chunk belong to threads round robin (word w to thread
// w mod block_dim), so that the threads read consecutive words together. Bit i
// of the bit array is bit (i mod 32) of 32-bit word i/32.
#pragma once

#include <cstdint>

#include "device/kernel.h"

// Words one thread counts per chunk. A chunk of this many words per thread
// (32 Ki bits at 256 threads) holds the largest processing size the
// configuration allows, and keeps a thread's count, the block's total and
// every offset of the chunk below 2^16, as the 16-bit list needs.
inline constexpr uint32_t K_DELTAS_WORDS_PER_THREAD = 4;
static_assert(32 * K_DELTAS_WORDS_PER_THREAD * THREADS_PER_BLOCK <= 65535,
              "a chunk's bit count and offsets must fit 16 bits");

// Bytes of dynamic shared memory the launch supplied. The parameter lists of
// the kernels are fixed and carry no size, and the driver's size depends on
// figures the kernel does not see, so the kernel asks the launch itself: the
// block context on the host, the %dynamic_smem_size register on the GPU.
VK_DEVICE uint32_t launch_dynamic_shared_bytes(VK_BLOCK_PARAM) {
#if defined(__CUDA_ARCH__)
  (void)vk_block;
  uint32_t bytes;
  asm("mov.u32 %0, %%dynamic_smem_size;" : "=r"(bytes));
  return bytes;
#elif defined(__CUDACC__)
  (void)vk_block;
  return 0;
#else
  return static_cast<uint32_t>(vk_block.dynamic_shared_bytes);
#endif
}

// The 32 bits of a chunk starting at chunk bit 32*word, read from the bit
// array at any bit alignment; bits past the chunk's end read as 0 and no word
// past the one holding the chunk's last bit is touched. 0 for word >= words.
VK_DEVICE uint32_t chunk_word(const uint32_t* bit_array, uint64_t chunk_first_bit, uint32_t chunk_bits,
                              uint32_t words, uint32_t word) {
  const bool inside = word < words;
  const uint32_t remaining = inside ? chunk_bits - 32 * word : 0;
  const uint64_t g = chunk_first_bit + 32ull * (inside ? word : 0);
  const uint64_t w = g >> 5;
  const uint32_t s = static_cast<uint32_t>(g & 31);
  const bool straddles = s != 0 && remaining > 32 - s;
  const uint32_t lo = bit_array[w] >> s;
  const uint32_t hi_word = bit_array[straddles ? w + 1 : w];
  const uint32_t hi = straddles ? (hi_word << 1) << (31 - s) : 0;  // hi_word << (32 - s)
  const uint32_t mask = remaining >= 32 ? ~0u : ~(~0u << (remaining & 31));
  return inside ? (lo | hi) & mask : 0;
}

// Population count by the mask method, which vectorises without a popcount
// instruction.
VK_HOST_DEVICE uint32_t k_deltas_popcount(uint32_t x) {
  x = x - ((x >> 1) & 0x55555555u);
  x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
  x = (x + (x >> 4)) & 0x0F0F0F0Fu;
  return (x * 0x01010101u) >> 24;
}

// Counts the set bits of each thread's words into bitcount and sums them up
// over the block (steps 1, 2, 4, ...), then gives each thread the rank range
// [rank_begin, rank_end) of its bits in the block's list. Returns the number of
// set bits of the chunk; bitcount is free again when it returns.
// chunk_bits <= 32 * K_DELTAS_WORDS_PER_THREAD * block_dim;
// block_dim <= THREADS_PER_BLOCK.
VK_DEVICE uint32_t rank_k_deltas(VK_BLOCK_PARAM, const uint32_t* bit_array, uint64_t chunk_first_bit,
                                 uint32_t chunk_bits, uint16_t* bitcount,
                                 VK_PER_THREAD_REF(uint32_t, rank_begin),
                                 VK_PER_THREAD_REF(uint32_t, rank_end)) {
  const uint32_t words = (chunk_bits + 31) / 32;
  const uint32_t stride = VK_BLOCK_DIM;
  VK_THREADS(t) {
    uint32_t count = 0;
    for (uint32_t w = 0; w < K_DELTAS_WORDS_PER_THREAD; ++w) {
      count += k_deltas_popcount(chunk_word(bit_array, chunk_first_bit, chunk_bits, words, t + w * stride));
    }
    bitcount[t] = static_cast<uint16_t>(count);
  }
  VK_BARRIER();

  VK_PER_THREAD(uint32_t, lower);
  for (uint32_t step = 1; step < stride; step <<= 1) {
    VK_THREADS(t) { VK_MY(lower, t) = t >= step ? bitcount[t - step] : 0; }
    VK_BARRIER();
    VK_THREADS(t) { bitcount[t] = static_cast<uint16_t>(bitcount[t] + VK_MY(lower, t)); }
    VK_BARRIER();
  }

  VK_THREADS(t) {
    VK_MY(rank_begin, t) = t > 0 ? bitcount[t - 1] : 0;
    VK_MY(rank_end, t) = bitcount[t];
  }
  const uint32_t total = bitcount[stride - 1];
  VK_BARRIER();
  return total;
}

// Writes the offsets (from the chunk's start) of the set bits with ranks
// first_rank .. first_rank + capacity - 1 to k_deltas[rank - first_rank], then
// fills the list up to whole rounds of block_dim entries with copies of its
// first entry, so that a round's threads read consecutive entries that all
// name listed bits. capacity is a multiple of block_dim; nothing past it is
// written. Returns how many offsets it listed.
VK_DEVICE uint32_t create_k_deltas(VK_BLOCK_PARAM, const uint32_t* bit_array, uint64_t chunk_first_bit,
                                   uint32_t chunk_bits, uint32_t total,
                                   VK_PER_THREAD_REF(uint32_t, rank_begin),
                                   VK_PER_THREAD_REF(uint32_t, rank_end), uint32_t first_rank,
                                   uint32_t capacity, uint16_t* k_deltas) {
  const uint32_t words = (chunk_bits + 31) / 32;
  const uint32_t stride = VK_BLOCK_DIM;
  const uint32_t end_rank = total - first_rank < capacity ? total : first_rank + capacity;
  // Per-thread loops of data-dependent length: scalar on the host.
  VK_THREADS_SCALAR(t) {
    uint32_t rank = VK_MY(rank_begin, t);
    if (VK_MY(rank_end, t) > first_rank && rank < end_rank) {
      for (uint32_t w = 0; w < K_DELTAS_WORDS_PER_THREAD; ++w) {
        const uint32_t word_index = t + w * stride;
        uint32_t bits = chunk_word(bit_array, chunk_first_bit, chunk_bits, words, word_index);
        while (bits != 0) {
          const uint32_t lowest = bits & (0u - bits);
          if (rank >= first_rank && rank < end_rank) {
            k_deltas[rank - first_rank] = static_cast<uint16_t>(32 * word_index + vk_popc(lowest - 1));
          }
          ++rank;
          bits ^= lowest;
        }
      }
    }
  }
  VK_BARRIER();
  const uint32_t listed = end_rank - first_rank;
  const uint32_t padded = (listed + stride - 1) / stride * stride;
  VK_THREADS_SCALAR(t) {
    if (listed + t < padded) k_deltas[listed + t] = k_deltas[0];
  }
  VK_BARRIER();
  return listed;
}
