// Kernel launch: grid of 1-D blocks, dynamic shared bytes, stream, and the
// kernel's own parameters. A refused configuration skips the launch and shows
// in the next dev_get_last_error(). Include only from .cu units.
#pragma once

#include <tuple>
#include <type_traits>

#include "device/kernel.h"
#include "device/runtime.h"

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
  host_launch(grid, block, shared_bytes, stream, [kernel, bound](const vk_block_context& ctx) {
    std::apply([&](const auto&... a) { kernel(ctx, a...); }, bound);
  });
}

#endif
