// Kernel launch: grid of 1-D blocks, dynamic shared bytes, stream, and the
// kernel's own parameters. A refused configuration skips the launch and shows
// in the next dev_get_last_error(); that includes dynamic shared memory above
// DEV_DEFAULT_DYNAMIC_SHARED for a kernel not opted in to it
// (dev_allow_dynamic_shared). Include only from .cu units.
#pragma once

#include <new>
#include <tuple>
#include <type_traits>
#include <utility>

#include "device/kernel.h"
#include "device/runtime.h"

// The kernel's name for the runtime's per-kernel calls (dev_func_*).
template <class K>
inline const void* dev_kernel_handle(K* kernel) {
  return reinterpret_cast<const void*>(kernel);
}

// Opts the kernel in to launches with up to bytes of dynamic shared memory
// when that is above the default; a refusal shows in the next launch.
template <class K>
inline void dev_allow_dynamic_shared(K* kernel, size_t bytes) {
  if (bytes > DEV_DEFAULT_DYNAMIC_SHARED) dev_func_set_max_dynamic_shared(dev_kernel_handle(kernel), bytes);
}

#if defined(__CUDACC__)

template <class... P, class... A>
inline void dev_launch(void (*kernel)(P...), unsigned grid, unsigned block, size_t shared_bytes,
                       dev_stream_t stream, A... args) {
  kernel<<<grid, block, shared_bytes, reinterpret_cast<cudaStream_t>(stream)>>>(args...);
}

#else

#include "device/host/host_launch.h"

template <class... P, class... A>
inline void dev_launch(void (*kernel)(const vk_block_context&, P...), unsigned grid, unsigned block,
                       size_t shared_bytes, dev_stream_t stream, A... args) {
  static_assert(sizeof...(P) == sizeof...(A), "wrong number of kernel arguments");
  std::tuple<std::decay_t<P>...> bound(args...);
  host_block_function run_block;
  try {  // storing the bound arguments may need memory the system no longer has
    run_block = [kernel, bound](const vk_block_context& ctx) {
      std::apply([&](const auto&... a) { kernel(ctx, a...); }, bound);
    };
  } catch (const std::bad_alloc&) {
    host_launch_out_of_memory();
    return;
  }
  host_launch(grid, block, shared_bytes, stream, dev_kernel_handle(kernel), std::move(run_block));
}

#endif
