// The toolkit's error numbers against the device layer's (device/runtime.h),
// which keep the numbers of the runtime the program was designed for. The
// cuda backend passes every code it returns through dev_error_from_cuda; the
// table is a header of its own so that a test can check it without a GPU.
#pragma once

#include <driver_types.h>

#include "device/runtime.h"

struct dev_cuda_error_pair {
  dev_error_t dev;
  cudaError_t cuda;
};

inline constexpr dev_cuda_error_pair DEV_CUDA_ERRORS[] = {
    {DEV_SUCCESS, cudaSuccess},
    {DEV_ERROR_MISSING_CONFIGURATION, cudaErrorMissingConfiguration},
    {DEV_ERROR_MEMORY_ALLOCATION, cudaErrorMemoryAllocation},
    {DEV_ERROR_INITIALIZATION, cudaErrorInitializationError},
    {DEV_ERROR_LAUNCH_FAILURE, cudaErrorLaunchFailure},
    {DEV_ERROR_LAUNCH_TIMEOUT, cudaErrorLaunchTimeout},
    {DEV_ERROR_LAUNCH_OUT_OF_RESOURCES, cudaErrorLaunchOutOfResources},
    {DEV_ERROR_INVALID_DEVICE_FUNCTION, cudaErrorInvalidDeviceFunction},
    {DEV_ERROR_INVALID_CONFIGURATION, cudaErrorInvalidConfiguration},
    {DEV_ERROR_INVALID_DEVICE, cudaErrorInvalidDevice},
    {DEV_ERROR_INVALID_VALUE, cudaErrorInvalidValue},
    {DEV_ERROR_INVALID_SYMBOL, cudaErrorInvalidSymbol},
    {DEV_ERROR_INVALID_DEVICE_POINTER, cudaErrorInvalidDevicePointer},
    {DEV_ERROR_INVALID_MEMCPY_DIRECTION, cudaErrorInvalidMemcpyDirection},
    {DEV_ERROR_UNKNOWN, cudaErrorUnknown},
    {DEV_ERROR_INVALID_RESOURCE_HANDLE, cudaErrorInvalidResourceHandle},
    {DEV_ERROR_NOT_READY, cudaErrorNotReady},
    {DEV_ERROR_INSUFFICIENT_DRIVER, cudaErrorInsufficientDriver},
    {DEV_ERROR_NO_DEVICE, cudaErrorNoDevice},
    {DEV_ERROR_DEVICES_UNAVAILABLE, cudaErrorDevicesUnavailable},
    {DEV_ERROR_INVALID_KERNEL_IMAGE, cudaErrorInvalidKernelImage},
    {DEV_ERROR_NO_KERNEL_IMAGE_FOR_DEVICE, cudaErrorNoKernelImageForDevice},
    {DEV_ERROR_ILLEGAL_ADDRESS, cudaErrorIllegalAddress},
    {DEV_ERROR_INVALID_PTX, cudaErrorInvalidPtx},
};

// A toolkit code without a counterpart keeps its own number above
// DEV_ERROR_NATIVE_BASE.
inline dev_error_t dev_error_from_cuda(cudaError_t error) {
  for (const dev_cuda_error_pair& pair : DEV_CUDA_ERRORS) {
    if (pair.cuda == error) return pair.dev;
  }
  return DEV_ERROR_NATIVE_BASE + static_cast<dev_error_t>(error);
}

// The inverse; a code of neither kind is the toolkit's unknown error.
inline cudaError_t dev_error_to_cuda(dev_error_t error) {
  for (const dev_cuda_error_pair& pair : DEV_CUDA_ERRORS) {
    if (pair.dev == error) return pair.cuda;
  }
  if (error > DEV_ERROR_NATIVE_BASE) return static_cast<cudaError_t>(error - DEV_ERROR_NATIVE_BASE);
  return cudaErrorUnknown;
}
