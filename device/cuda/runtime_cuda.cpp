// The device runtime over the real CUDA runtime: every call maps onto one
// runtime call, and every code it returns goes through the one error map.
#include <cuda_runtime_api.h>

#include <cstdio>
#include <cstring>

#include "device/cuda/error_map.h"
#include "device/runtime.h"

namespace {

dev_error_t mapped(cudaError_t error) { return dev_error_from_cuda(error); }

// Only the pointer's type changes, so a null stream stays null and selects CUDA's default stream.
cudaStream_t native(dev_stream_t stream) { return reinterpret_cast<cudaStream_t>(stream); }

cudaMemcpyKind native(dev_memcpy_kind kind) {
  // Two directions are supported. A kind other than host-to-device, even an invalid value, is
  // passed on as device-to-host.
  return kind == DEV_MEMCPY_HOST_TO_DEVICE ? cudaMemcpyHostToDevice : cudaMemcpyDeviceToHost;
}

}  // namespace

dev_error_t dev_runtime_version(int* version) { return mapped(cudaRuntimeGetVersion(version)); }
dev_error_t dev_driver_version(int* version) { return mapped(cudaDriverGetVersion(version)); }
// Fixed when this source is compiled, whereas the two calls above ask the runtime and the driver
// at run time.
int dev_build_version() { return CUDART_VERSION; }

dev_error_t dev_get_device_count(int* count) {
  *count = 0;
  const cudaError_t error = cudaGetDeviceCount(count);
  // Resets whatever a failed query may have stored, so a caller that looks only at the count finds
  // no devices.
  if (error != cudaSuccess) *count = 0;
  return mapped(error);
}

dev_error_t dev_set_device(int device) { return mapped(cudaSetDevice(device)); }

dev_error_t dev_get_properties(dev_properties* props, int device) {
  cudaDeviceProp p;
  // The fields below are copied even when the query fails, so the record starts as zeros instead
  // of stack contents.
  std::memset(&p, 0, sizeof p);
  const cudaError_t error = cudaGetDeviceProperties(&p, device);
  std::memset(props, 0, sizeof *props);
  std::snprintf(props->name, sizeof props->name, "%s", p.name);
  props->major = p.major;
  props->minor = p.minor;
  props->max_threads_per_block = p.maxThreadsPerBlock;
  props->shared_mem_per_block = p.sharedMemPerBlock;
  props->shared_mem_per_block_optin = p.sharedMemPerBlockOptin;
  props->shared_mem_per_multiprocessor = p.sharedMemPerMultiprocessor;
  props->multiprocessor_count = p.multiProcessorCount;
  // Clock rates left the property record in CUDA 13; ask for them as attributes.
  cudaDeviceGetAttribute(&props->clock_rate_khz, cudaDevAttrClockRate, device);
  cudaDeviceGetAttribute(&props->memory_clock_rate_khz, cudaDevAttrMemoryClockRate, device);
  props->memory_bus_width = p.memoryBusWidth;
  // The property query alone decides the result; the codes of the two clock queries are not passed
  // on.
  return mapped(error);
}

dev_error_t dev_set_device_flags(unsigned flags) { return mapped(cudaSetDeviceFlags(flags)); }

dev_error_t dev_set_cache_config(int config) {
  return mapped(cudaDeviceSetCacheConfig(static_cast<cudaFuncCache>(config)));
}

dev_error_t dev_stream_create(dev_stream_t* stream) {
  // Starts as null because the handle is handed to the caller on failure too.
  cudaStream_t s = nullptr;
  const cudaError_t error = cudaStreamCreate(&s);
  *stream = reinterpret_cast<dev_stream_t>(s);
  return mapped(error);
}

dev_error_t dev_stream_destroy(dev_stream_t stream) { return mapped(cudaStreamDestroy(native(stream))); }
// Work still queued comes back as DEV_ERROR_NOT_READY through the map, which tells a polling
// caller to wait and is no failure.
dev_error_t dev_stream_query(dev_stream_t stream) { return mapped(cudaStreamQuery(native(stream))); }

dev_error_t dev_host_alloc(void** ptr, size_t bytes) { return mapped(cudaHostAlloc(ptr, bytes, 0)); }
dev_error_t dev_free_host(void* ptr) { return mapped(cudaFreeHost(ptr)); }
dev_error_t dev_malloc(void** ptr, size_t bytes) { return mapped(cudaMalloc(ptr, bytes)); }
dev_error_t dev_free(void* ptr) { return mapped(cudaFree(ptr)); }

dev_error_t dev_memcpy(void* dst, const void* src, size_t bytes, dev_memcpy_kind kind) {
  return mapped(cudaMemcpy(dst, src, bytes, native(kind)));
}

dev_error_t dev_memcpy_async(void* dst, const void* src, size_t bytes, dev_memcpy_kind kind,
                             dev_stream_t stream) {
  // The call can return before the copy has run, so both buffers must stay allocated, and the
  // source unchanged, until the stream has passed it.
  return mapped(cudaMemcpyAsync(dst, src, bytes, native(kind), native(stream)));
}

dev_error_t dev_memset(void* ptr, int value, size_t bytes) { return mapped(cudaMemset(ptr, value, bytes)); }

dev_error_t dev_memset_async(void* ptr, int value, size_t bytes, dev_stream_t stream) {
  return mapped(cudaMemsetAsync(ptr, value, bytes, native(stream)));
}

dev_error_t dev_func_get_attributes(dev_func_attributes* attributes, const void* kernel) {
  cudaFuncAttributes a;
  // Keeps the four copied values at zero if the query fails without filling the record.
  std::memset(&a, 0, sizeof a);
  const cudaError_t error = cudaFuncGetAttributes(&a, kernel);
  attributes->static_shared_bytes = a.sharedSizeBytes;
  attributes->max_dynamic_shared_bytes = static_cast<size_t>(a.maxDynamicSharedSizeBytes);
  attributes->registers = a.numRegs;
  attributes->binary_version = a.binaryVersion;
  return mapped(error);
}

dev_error_t dev_func_set_max_dynamic_shared(const void* kernel, size_t bytes) {
  // CUDA takes this attribute as an int, so bytes must fit in one. Raise the limit before
  // launching a kernel that asks for more dynamic shared memory than its current maximum.
  return mapped(cudaFuncSetAttribute(kernel, cudaFuncAttributeMaxDynamicSharedMemorySize, static_cast<int>(bytes)));
}

dev_error_t dev_synchronize() { return mapped(cudaDeviceSynchronize()); }
// Reading also resets CUDA's stored error, so a second call in a row reports success unless
// something failed in between.
dev_error_t dev_get_last_error() { return mapped(cudaGetLastError()); }
// The text comes from CUDA, so the code is mapped back first: a listed code through its pair, a
// higher native one by subtracting DEV_ERROR_NATIVE_BASE.
const char* dev_error_string(dev_error_t error) { return cudaGetErrorString(dev_error_to_cuda(error)); }
