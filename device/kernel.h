// Portable kernel header: one kernel source for nvcc and for the host backend.
//
// A kernel is written as phases. Each phase is a thread loop, VK_THREADS(t),
// whose body is ordinary per-thread code. On the GPU the loop runs once, for
// this thread, and VK_BARRIER() is the block barrier. On the host a block runs
// on one worker thread: every phase loops over all threads of the block as a
// SIMD loop (so the multiword arithmetic of many threads runs in vector
// registers) and the barrier is simply the end of the phase. What lives across
// a barrier sits in shared memory or in a VK_PER_THREAD array (a register on
// the GPU). Bodies must stay vectorisable on the host: inline helpers only,
// selects instead of data-dependent branches, no atomics (VK_THREADS_SCALAR
// loops are for those).
#pragma once

#include <cstdint>

#include "app/params.h"

#if defined(__CUDACC__)

#define VK_DEVICE __device__ __forceinline__
#define VK_HOST_DEVICE __host__ __device__ __forceinline__
#define VK_KERNEL(name, ...) \
  __global__ void __launch_bounds__(THREADS_PER_BLOCK) name(__VA_ARGS__)

#define VK_BLOCK_IDX (blockIdx.x)
#define VK_BLOCK_DIM (blockDim.x)
#define VK_GRID_DIM (gridDim.x)

#define VK_THREADS(t) for (unsigned t = threadIdx.x, vk_once_ = 1; vk_once_; vk_once_ = 0)
#define VK_THREADS_SCALAR(t) VK_THREADS(t)
#define VK_THREADS_FLAGGED(t, flags) VK_THREADS(t) if (VK_MY(flags, t))
#define VK_BARRIER() __syncthreads()

#define VK_PER_THREAD(type, name) type name
#define VK_PER_THREAD_ARRAY(type, name, n) type name[n]  // element i of thread t: VK_MY(name[i], t)
#define VK_PER_THREAD_REF(type, name) type& name  // a VK_PER_THREAD handed to a helper
#define VK_PER_THREAD_ARRAY_REF(type, name, n) type (&name)[n]
#define VK_MY(name, t) ((void)(t), (name))
#define VK_SHARED __shared__
#define VK_DYNAMIC_SHARED(type, name) extern __shared__ type name[]

// Block-level helpers that run thread loops take VK_BLOCK_PARAM and are
// called with VK_BLOCK; on the GPU the context is empty.
struct vk_block_context {};
#define VK_BLOCK_PARAM const vk_block_context& vk_block
#define VK_BLOCK (vk_block_context{})

// Keeps the next loop rolled: one copy of a long body in the instruction
// cache, and a step whose code can be counted.
#define VK_ROLLED_LOOP _Pragma("unroll 1")

#else  // host backend

#include "device/host/block_context.h"

#define VK_DEVICE inline __attribute__((always_inline))
#define VK_HOST_DEVICE inline __attribute__((always_inline))
#define VK_KERNEL(name, ...) inline void name(const vk_block_context& vk_block, __VA_ARGS__)

#define VK_BLOCK_IDX (vk_block.block_idx)
#define VK_BLOCK_DIM (vk_block.block_dim)
#define VK_GRID_DIM (vk_block.grid_dim)

#define VK_THREADS(t) _Pragma("omp simd") for (unsigned t = 0; t < vk_block.block_dim; ++t)
#define VK_THREADS_SCALAR(t) for (unsigned t = 0; t < vk_block.block_dim; ++t)
// A scalar loop over the threads whose per-thread flag (a VK_PER_THREAD
// uint32_t) is set: rare ones, such as the reports after a verdict, so the
// flags are read a vector at a time and groups without one are skipped.
#define VK_THREADS_FLAGGED(t, flags)                                                     \
  for (unsigned vk_group_ = 0; vk_group_ < vk_block.block_dim; vk_group_ += VK_FLAG_GROUP) \
    if (vk_any_flag(flags, vk_group_, vk_block.block_dim))                              \
      for (unsigned t = vk_group_; t < vk_group_ + VK_FLAG_GROUP && t < vk_block.block_dim; ++t) \
        if (flags[t])
#define VK_BARRIER() ((void)0)

#define VK_PER_THREAD(type, name) type name[THREADS_PER_BLOCK]
#define VK_PER_THREAD_ARRAY(type, name, n) type name[n][THREADS_PER_BLOCK]
#define VK_PER_THREAD_REF(type, name) type (&name)[THREADS_PER_BLOCK]
#define VK_PER_THREAD_ARRAY_REF(type, name, n) type (&name)[n][THREADS_PER_BLOCK]
#define VK_MY(name, t) (name[t])
#define VK_SHARED alignas(64)
#define VK_DYNAMIC_SHARED(type, name) type* name = static_cast<type*>(vk_block.dynamic_shared)

#define VK_BLOCK_PARAM const vk_block_context& vk_block
#define VK_BLOCK (vk_block)
#define VK_ROLLED_LOOP

inline constexpr unsigned VK_FLAG_GROUP = 16;

// 1 when one of flags[first .. first + VK_FLAG_GROUP) below `end` is set.
inline bool vk_any_flag(const uint32_t* flags, unsigned first, unsigned end) {
  uint32_t any = 0;
  if (first + VK_FLAG_GROUP <= end) {
    for (unsigned i = 0; i < VK_FLAG_GROUP; ++i) any |= flags[first + i];
  } else {
    for (unsigned i = first; i < end; ++i) any |= flags[i];
  }
  return any != 0;
}

#endif

// ---- integer and float intrinsics, same edge behaviour on both sides ----

// High 32 bits of the 64-bit product.
VK_HOST_DEVICE uint32_t vk_umulhi(uint32_t a, uint32_t b) {
#if defined(__CUDA_ARCH__)
  return __umulhi(a, b);
#else
  return static_cast<uint32_t>((static_cast<uint64_t>(a) * b) >> 32);
#endif
}

// The smaller of a and b (one min instruction on both sides).
VK_HOST_DEVICE uint32_t vk_umin(uint32_t a, uint32_t b) { return b < a ? b : a; }

// Low 32 bits of the product of the low 24 bits of a and b.
VK_HOST_DEVICE uint32_t vk_umul24(uint32_t a, uint32_t b) {
#if defined(__CUDA_ARCH__)
  return __umul24(a, b);
#else
  return (a & 0xFFFFFFu) * (b & 0xFFFFFFu);
#endif
}

// Bits 16..47 of the 48-bit product of the low 24 bits of a and b.
VK_HOST_DEVICE uint32_t vk_umul24hi(uint32_t a, uint32_t b) {
#if defined(__CUDA_ARCH__)
  return __umulhi(a << 8, b << 8);  // the runtime has no 24-bit high product
#else
  return static_cast<uint32_t>((static_cast<uint64_t>(a & 0xFFFFFFu) * (b & 0xFFFFFFu)) >> 16);
#endif
}

VK_HOST_DEVICE uint32_t vk_popc(uint32_t x) {
#if defined(__CUDA_ARCH__)
  return __popc(x);
#else
  return static_cast<uint32_t>(__builtin_popcount(x));
#endif
}

// Leading zero bits; 32 for x = 0.
VK_HOST_DEVICE uint32_t vk_clz(uint32_t x) {
#if defined(__CUDA_ARCH__)
  return __clz(x);
#else
  return x ? static_cast<uint32_t>(__builtin_clz(x)) : 32u;
#endif
}

// Single-precision reciprocal, rounded to nearest.
VK_HOST_DEVICE float vk_frcp(float x) {
#if defined(__CUDA_ARCH__)
  return __frcp_rn(x);
#else
  return 1.0f / x;
#endif
}

// Float to unsigned, truncated; negative values and NaN give 0, values of
// 2^32 and above give 0xFFFFFFFF (the GPU's saturating conversion).
VK_HOST_DEVICE uint32_t vk_float2uint_rz(float x) {
#if defined(__CUDA_ARCH__)
  return __float2uint_rz(x);
#else
  const float clamped = x > 0.0f ? x : 0.0f;  // NaN fails the compare: 0
  return clamped >= 4294967296.0f ? 0xFFFFFFFFu : static_cast<uint32_t>(clamped);
#endif
}

// ---- atomics on device memory: real atomics on both sides ----

// Returns the old value; stores old >= limit ? 0 : old + 1.
VK_DEVICE uint32_t vk_atomic_inc(uint32_t* address, uint32_t limit) {
#if defined(__CUDA_ARCH__)
  return atomicInc(address, limit);
#else
  uint32_t old = __atomic_load_n(address, __ATOMIC_RELAXED);
  while (!__atomic_compare_exchange_n(address, &old, old >= limit ? 0u : old + 1u, true,
                                      __ATOMIC_ACQ_REL, __ATOMIC_RELAXED)) {
  }
  return old;
#endif
}

VK_DEVICE uint32_t vk_atomic_add(uint32_t* address, uint32_t value) {
#if defined(__CUDA_ARCH__)
  return atomicAdd(address, value);
#else
  return __atomic_fetch_add(address, value, __ATOMIC_ACQ_REL);
#endif
}
