// The host backend's worker pool: one worker per hardware thread, started by
// host_pool_start (device selection, or the first launch). A grid is spread
// over the workers block by block; each worker runs whole blocks with its own
// dynamic shared memory.
#pragma once

#include <cstddef>

#include "device/host/host_launch.h"

// Largest dynamic shared memory a block may ask for, once its kernel opted in
// (the worker's shared buffer); static shared arrays live on the worker's
// stack and take nothing from it.
inline constexpr size_t HOST_SHARED_BYTES_PER_BLOCK = 96 * 1024;

// Starts the pool unless it runs already; false when a worker or its shared
// buffer could not be had, in which case nothing is left running and a later
// call tries again.
bool host_pool_start();

// Workers of the pool, started if need be; 0 when they cannot be.
unsigned host_worker_count();

// Runs blocks 0..grid-1 of block_dim threads and returns when all are done.
// Safe to call from several threads at once (one per stream); the pool must
// have been started.
void host_run_grid(unsigned grid, unsigned block_dim, size_t shared_bytes,
                   const host_block_function& run_block);

void host_pool_set_debug_order(bool on);
