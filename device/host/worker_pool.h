// The host backend's worker pool: one worker per hardware thread, created on
// first use. A grid is spread over the workers block by block; each worker
// runs whole blocks with its own dynamic shared memory.
#pragma once

#include <cstddef>

#include "device/host/host_launch.h"

// Largest dynamic shared memory a block may ask for.
inline constexpr size_t HOST_SHARED_BYTES_PER_BLOCK = 96 * 1024;

unsigned host_worker_count();

// Runs blocks 0..grid-1 of block_dim threads and returns when all are done.
// Safe to call from several threads at once (one per stream).
void host_run_grid(unsigned grid, unsigned block_dim, size_t shared_bytes,
                   const host_block_function& run_block);

void host_pool_set_debug_order(bool on);
