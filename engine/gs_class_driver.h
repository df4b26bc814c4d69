// The class drivers of the GPU-sieve kernels: each pass sieves up to
// gpu_sieve_size consecutive candidates of the class into the device bit
// array and runs the kernel over the survivors, all on the default stream
// with a wait after every launch. The eight drivers are one routine
// parameterised by the kernel's table entry.
#pragma once

#include <cstdint>

struct mystuff_t;
struct kernel_entry;

// Dynamic shared bytes a kernel block reserves for its k_deltas list: 4 bytes
// for the share of processing_size bits expected to survive gpu_sieve_primes
// (the adjusted count). A block needs 1024 bytes more.
uint32_t gs_k_deltas_bytes(int32_t gpu_sieve_primes, uint32_t processing_size);
inline constexpr uint32_t GS_BLOCK_SHARED_EXTRA = 1024;

// The shape of the pass that starts at k (k <= k_max): the kernel's block
// count and the bits handed to the sieve. While a whole sieve of class members
// remains the pass is full; the last one is rounded up to whole blocks and so
// also tests up to processing_size - 1 candidates above k_max.
struct gs_pass {
  uint32_t blocks;
  uint64_t sieve_bits;
};
gs_pass gs_pass_shape(uint64_t k, uint64_t k_max, uint32_t sieve_size, uint32_t processing_size);

// Trial-factors the class k_min, k_min + NUM_CLASSES, ... up to k_max with
// the kernel of entry; prints the progress line and the factors and returns
// the number of factors (RES word 0).
int run_class_gs(const kernel_entry& kernel, mystuff_t* mystuff, uint64_t k_min, uint64_t k_max);

int run_class_75_gs(mystuff_t* mystuff, uint64_t k_min, uint64_t k_max);
int run_class_95_gs(mystuff_t* mystuff, uint64_t k_min, uint64_t k_max);
int run_class_barrett76_gs(mystuff_t* mystuff, uint64_t k_min, uint64_t k_max);
int run_class_barrett77_gs(mystuff_t* mystuff, uint64_t k_min, uint64_t k_max);
int run_class_barrett79_gs(mystuff_t* mystuff, uint64_t k_min, uint64_t k_max);
int run_class_barrett87_gs(mystuff_t* mystuff, uint64_t k_min, uint64_t k_max);
int run_class_barrett88_gs(mystuff_t* mystuff, uint64_t k_min, uint64_t k_max);
int run_class_barrett92_gs(mystuff_t* mystuff, uint64_t k_min, uint64_t k_max);
