// Start-up against the device: version checks, device selection and checks,
// the device information, the grid size, and the streams and buffers that
// main owns until the clean-up.
#pragma once

#include "app/mystuff.h"
#include "device/runtime.h"

// Prints "  cudaGetLastError() returned %d: %s" when an error is pending.
void print_last_cuda_error();

// Each returns 0 on success, else 1 after printing the failure.
int check_versions(const mystuff_t* mystuff);
int open_device(mystuff_t* mystuff, int device);
int create_streams_and_buffers(mystuff_t* mystuff);

// The parts of the two checks above that judge what the runtime reported, so
// that any device can be judged: the version lines and refusals, given the
// version built for and the runtime's and the driver's; the device lines,
// its refusals and the automatic parameters, given its properties.
int check_version_numbers(int built, int runtime, int driver, int verbosity);
int check_device_properties(const dev_properties& info, mystuff_t* mystuff);
// Judges the query of a kernel's attributes on the device: 0 when it
// succeeded, else 1 after printing why the device cannot run the program.
int check_kernel_image(dev_error_t query, const dev_properties& info);

// Cores per multiprocessor by compute capability; 0 where no figure is known.
int cores_per_multiprocessor(int major, int minor);
// The largest multiprocessors * THREADS_PER_BLOCK * 2^n not above the
// maximum, or multiprocessors * THREADS_PER_BLOCK when even that is above it;
// 0 for a device without multiprocessors.
int32_t threads_per_grid_for(int multiprocessors, int32_t maximum);

// Releases the streams and the buffers; the GPU sieve's tables too.
void release_streams_and_buffers(mystuff_t* mystuff);
