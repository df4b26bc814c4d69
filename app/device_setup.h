// Start-up against the device: version checks, device selection and checks,
// the device information, the grid size, and the streams and buffers that
// main owns until the clean-up.
#pragma once

#include "app/mystuff.h"

// Prints "  cudaGetLastError() returned %d: %s" when an error is pending.
void print_last_cuda_error();

// Each returns 0 on success, else 1 after printing the failure.
int check_versions(const mystuff_t* mystuff);
int open_device(mystuff_t* mystuff, int device);
int create_streams_and_buffers(mystuff_t* mystuff);

// Releases the streams and the buffers; the GPU sieve's tables too.
void release_streams_and_buffers(mystuff_t* mystuff);
