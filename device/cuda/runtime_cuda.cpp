// The device runtime over the real CUDA runtime: every call maps onto one
// runtime call, and error codes pass through unchanged.
#include <cuda_runtime_api.h>

#include <cstdio>
#include <cstring>

#include "device/runtime.h"

namespace {

cudaStream_t native(dev_stream_t stream) { return reinterpret_cast<cudaStream_t>(stream); }

cudaMemcpyKind native(dev_memcpy_kind kind) {
  return kind == DEV_MEMCPY_HOST_TO_DEVICE ? cudaMemcpyHostToDevice : cudaMemcpyDeviceToHost;
}

}  // namespace

dev_error_t dev_runtime_version(int* version) { return cudaRuntimeGetVersion(version); }
dev_error_t dev_driver_version(int* version) { return cudaDriverGetVersion(version); }
int dev_build_version() { return CUDART_VERSION; }

dev_error_t dev_set_device(int device) { return cudaSetDevice(device); }

dev_error_t dev_get_properties(dev_properties* props, int device) {
  cudaDeviceProp p;
  std::memset(&p, 0, sizeof p);
  const cudaError_t error = cudaGetDeviceProperties(&p, device);
  std::memset(props, 0, sizeof *props);
  std::snprintf(props->name, sizeof props->name, "%s", p.name);
  props->major = p.major;
  props->minor = p.minor;
  props->max_threads_per_block = p.maxThreadsPerBlock;
  props->shared_mem_per_block = p.sharedMemPerBlock;
  props->shared_mem_per_multiprocessor = p.sharedMemPerMultiprocessor;
  props->multiprocessor_count = p.multiProcessorCount;
  // Clock rates left the property record in CUDA 13; ask for them as attributes.
  cudaDeviceGetAttribute(&props->clock_rate_khz, cudaDevAttrClockRate, device);
  cudaDeviceGetAttribute(&props->memory_clock_rate_khz, cudaDevAttrMemoryClockRate, device);
  props->memory_bus_width = p.memoryBusWidth;
  return error;
}

dev_error_t dev_set_device_flags(unsigned flags) { return cudaSetDeviceFlags(flags); }

dev_error_t dev_set_cache_config(int config) {
  return cudaDeviceSetCacheConfig(static_cast<cudaFuncCache>(config));
}

dev_error_t dev_stream_create(dev_stream_t* stream) {
  cudaStream_t s = nullptr;
  const cudaError_t error = cudaStreamCreate(&s);
  *stream = reinterpret_cast<dev_stream_t>(s);
  return error;
}

dev_error_t dev_stream_destroy(dev_stream_t stream) { return cudaStreamDestroy(native(stream)); }

dev_error_t dev_stream_query(dev_stream_t stream) {
  const cudaError_t error = cudaStreamQuery(native(stream));
  return error == cudaErrorNotReady ? DEV_ERROR_NOT_READY : static_cast<dev_error_t>(error);
}

dev_error_t dev_host_alloc(void** ptr, size_t bytes) { return cudaHostAlloc(ptr, bytes, 0); }
dev_error_t dev_free_host(void* ptr) { return cudaFreeHost(ptr); }
dev_error_t dev_malloc(void** ptr, size_t bytes) { return cudaMalloc(ptr, bytes); }
dev_error_t dev_free(void* ptr) { return cudaFree(ptr); }

dev_error_t dev_memcpy(void* dst, const void* src, size_t bytes, dev_memcpy_kind kind) {
  return cudaMemcpy(dst, src, bytes, native(kind));
}

dev_error_t dev_memcpy_async(void* dst, const void* src, size_t bytes, dev_memcpy_kind kind,
                             dev_stream_t stream) {
  return cudaMemcpyAsync(dst, src, bytes, native(kind), native(stream));
}

dev_error_t dev_memset(void* ptr, int value, size_t bytes) { return cudaMemset(ptr, value, bytes); }

dev_error_t dev_memset_async(void* ptr, int value, size_t bytes, dev_stream_t stream) {
  return cudaMemsetAsync(ptr, value, bytes, native(stream));
}

dev_error_t dev_synchronize() { return cudaDeviceSynchronize(); }
dev_error_t dev_get_last_error() { return cudaGetLastError(); }
const char* dev_error_string(dev_error_t error) { return cudaGetErrorString(static_cast<cudaError_t>(error)); }
