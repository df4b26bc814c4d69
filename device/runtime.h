// The device runtime as the program sees it: versions, the device and its
// properties, streams, memory, copies, synchronisation and errors. Two backends
// implement it: host (kernels on CPU threads) and cuda (the real runtime).
// Kernel launches are in device/launch.h.
#pragma once

#include <cstddef>
#include <cstdint>

// Error codes; the numbers are those of the runtime the program was designed
// for, so messages keep their familiar values, and mean the same on both
// backends: the cuda backend maps the toolkit's numbers onto these
// (device/cuda/error_map.h). A toolkit error without a counterpart here
// becomes DEV_ERROR_NATIVE_BASE + its own number, so that its text survives.
using dev_error_t = int;
enum : dev_error_t {
  DEV_SUCCESS = 0,
  DEV_ERROR_MISSING_CONFIGURATION = 1,
  DEV_ERROR_MEMORY_ALLOCATION = 2,
  DEV_ERROR_INITIALIZATION = 3,
  DEV_ERROR_LAUNCH_FAILURE = 4,
  DEV_ERROR_LAUNCH_TIMEOUT = 6,
  DEV_ERROR_LAUNCH_OUT_OF_RESOURCES = 7,
  DEV_ERROR_INVALID_DEVICE_FUNCTION = 8,
  DEV_ERROR_INVALID_CONFIGURATION = 9,
  DEV_ERROR_INVALID_DEVICE = 10,
  DEV_ERROR_INVALID_VALUE = 11,
  DEV_ERROR_INVALID_SYMBOL = 13,
  DEV_ERROR_INVALID_DEVICE_POINTER = 17,
  DEV_ERROR_INVALID_MEMCPY_DIRECTION = 21,
  DEV_ERROR_UNKNOWN = 30,
  DEV_ERROR_INVALID_RESOURCE_HANDLE = 33,
  DEV_ERROR_NOT_READY = 34,
  DEV_ERROR_INSUFFICIENT_DRIVER = 35,
  DEV_ERROR_NO_DEVICE = 38,
  DEV_ERROR_DEVICES_UNAVAILABLE = 46,
  DEV_ERROR_INVALID_KERNEL_IMAGE = 47,
  DEV_ERROR_NO_KERNEL_IMAGE_FOR_DEVICE = 48,
  DEV_ERROR_ILLEGAL_ADDRESS = 77,
  DEV_ERROR_INVALID_PTX = 78,
  DEV_ERROR_NATIVE_BASE = 10000,
};

// An in-order queue of device work; nullptr is the default stream, which is
// ordered after all earlier work of every stream and before all later work.
struct dev_stream;
using dev_stream_t = dev_stream*;

struct dev_properties {
  char name[256];
  int major;
  int minor;
  int max_threads_per_block;
  size_t shared_mem_per_block;          // shared memory of a block that has not opted in
  size_t shared_mem_per_block_optin;    // of a block whose kernel opted in (dev_func_set_max_dynamic_shared)
  size_t shared_mem_per_multiprocessor;
  int multiprocessor_count;
  int clock_rate_khz;
  int memory_clock_rate_khz;
  int memory_bus_width;
};

enum dev_memcpy_kind : int {
  DEV_MEMCPY_HOST_TO_DEVICE = 1,
  DEV_MEMCPY_DEVICE_TO_HOST = 2,
};

// Dynamic shared memory every kernel may take without opting in.
inline constexpr size_t DEV_DEFAULT_DYNAMIC_SHARED = 48 * 1024;

inline constexpr unsigned DEV_SCHEDULE_BLOCKING_SYNC = 4;
inline constexpr int DEV_CACHE_PREFER_SHARED = 1;

// 1000*major + 10*minor of the runtime and the driver.
dev_error_t dev_runtime_version(int* version);
dev_error_t dev_driver_version(int* version);
// The version the program was built against, in the same form.
int dev_build_version();

// Devices present; 0 (with an error) when there is no driver or no device.
dev_error_t dev_get_device_count(int* count);
dev_error_t dev_set_device(int device);
dev_error_t dev_get_properties(dev_properties* props, int device);
dev_error_t dev_set_device_flags(unsigned flags);
dev_error_t dev_set_cache_config(int config);

dev_error_t dev_stream_create(dev_stream_t* stream);
dev_error_t dev_stream_destroy(dev_stream_t stream);
// DEV_SUCCESS when all work queued on the stream is done, else DEV_ERROR_NOT_READY.
dev_error_t dev_stream_query(dev_stream_t stream);

dev_error_t dev_host_alloc(void** ptr, size_t bytes);  // pinned host memory
dev_error_t dev_free_host(void* ptr);
dev_error_t dev_malloc(void** ptr, size_t bytes);      // device memory
dev_error_t dev_free(void* ptr);                       // freeing nullptr does nothing

// The synchronous forms run on the default stream and return when done.
dev_error_t dev_memcpy(void* dst, const void* src, size_t bytes, dev_memcpy_kind kind);
dev_error_t dev_memcpy_async(void* dst, const void* src, size_t bytes, dev_memcpy_kind kind,
                             dev_stream_t stream);
dev_error_t dev_memset(void* ptr, int value, size_t bytes);
dev_error_t dev_memset_async(void* ptr, int value, size_t bytes, dev_stream_t stream);

// What the current device holds of one kernel, named by its handle
// (dev_kernel_handle in device/launch.h). The query fails when the device has
// no image of the kernel it can run.
struct dev_func_attributes {
  size_t static_shared_bytes;
  size_t max_dynamic_shared_bytes;  // what a launch may ask for now
  int registers;
  int binary_version;               // 10*major + minor of the image chosen
};
dev_error_t dev_func_get_attributes(dev_func_attributes* attributes, const void* kernel);
// Lets the kernel's launches ask for up to bytes of dynamic shared memory;
// needed above DEV_DEFAULT_DYNAMIC_SHARED, refused above the device's
// per-block opt-in limit less the kernel's static shared memory.
dev_error_t dev_func_set_max_dynamic_shared(const void* kernel, size_t bytes);

// Waits for all work of all streams.
dev_error_t dev_synchronize();

// The error pending since the last query (then cleared), else DEV_SUCCESS.
dev_error_t dev_get_last_error();
const char* dev_error_string(dev_error_t error);
