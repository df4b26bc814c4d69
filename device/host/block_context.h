// What a kernel block sees of its launch on the host backend.
#pragma once

#include <cstddef>

struct vk_block_context {
  unsigned block_idx;
  unsigned block_dim;
  unsigned grid_dim;
  void* dynamic_shared;  // the launch's dynamic shared bytes, 64-byte aligned
  size_t dynamic_shared_bytes;
};
