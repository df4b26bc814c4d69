// Host backend entry points below the portable launch: a launch is a function
// run once per block on the worker pool, queued on a stream.
#pragma once

#include <cstddef>
#include <functional>

#include "device/host/block_context.h"
#include "device/runtime.h"

using host_block_function = std::function<void(const vk_block_context&)>;

// Checks the configuration against what the kernel (its handle) may ask for
// (a refusal becomes the pending error), then queues the grid on the stream.
void host_launch(unsigned grid, unsigned block, size_t shared_bytes, dev_stream_t stream, const void* kernel,
                 host_block_function run_block);

// A launch whose block function could not be stored: nothing runs, and the
// next last-error query reports out of memory.
void host_launch_out_of_memory();

// Debug order: one worker running the blocks of each launch in a shuffled
// order, so that tests can show that no result depends on the order of blocks.
void host_set_debug_order(bool on);
