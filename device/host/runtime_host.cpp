// The device runtime on the host: one device, the machine itself. Device and
// pinned memory are ordinary aligned host memory; copies and memsets are
// queued on streams like kernels. The runtime reports version 6050 for itself
// and the driver, the API level whose semantics it implements.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <utility>

#include "device/host/fault_injection.h"
#include "device/host/host_launch.h"
#include "device/host/stream_queue.h"
#include "device/host/worker_pool.h"
#include "device/runtime.h"

namespace {

constexpr int HOST_API_VERSION = 6050;
constexpr unsigned HOST_MAX_THREADS_PER_BLOCK = 256;  // per-thread arrays are sized for this
constexpr size_t HOST_ALIGNMENT = 64;

std::atomic<dev_error_t> pending_error{DEV_SUCCESS};

dev_error_t fail(dev_error_t error) {
  pending_error.store(error);
  return error;
}

// Fastest clock of the processor in kHz, 0 when the system does not say.
int cpu_clock_khz() {
  std::ifstream max_freq("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq");
  long khz = 0;
  if (max_freq >> khz && khz > 0) return static_cast<int>(khz);
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line)) {
    if (line.rfind("cpu MHz", 0) == 0) {
      const size_t colon = line.find(':');
      if (colon != std::string::npos) return static_cast<int>(std::atof(line.c_str() + colon + 1) * 1000.0);
    }
  }
  return 0;
}

void* aligned_block(size_t bytes) {
  const size_t rounded = (bytes + HOST_ALIGNMENT - 1) / HOST_ALIGNMENT * HOST_ALIGNMENT;
  if (rounded < bytes) return nullptr;  // overflow
  return std::aligned_alloc(HOST_ALIGNMENT, rounded);
}

dev_error_t allocate(void** ptr, size_t bytes) {
  if (ptr == nullptr) return fail(DEV_ERROR_INVALID_VALUE);
  *ptr = nullptr;
  if (bytes == 0) return DEV_SUCCESS;
  *ptr = host_fault_due(host_fault::alloc) ? nullptr : aligned_block(bytes);
  return *ptr ? DEV_SUCCESS : fail(DEV_ERROR_MEMORY_ALLOCATION);
}

// Queues a task; a task that cannot be stored is a memory failure.
template <class F>
dev_error_t queue(dev_stream_t stream, F&& task) {
  try {
    if (host_stream_enqueue(stream, std::function<void()>(std::forward<F>(task)))) return DEV_SUCCESS;
  } catch (const std::bad_alloc&) {
  }
  return fail(DEV_ERROR_MEMORY_ALLOCATION);
}

// Dynamic shared memory each opted-in kernel may ask for; the others get
// the default, as on a GPU.
std::mutex opt_in_mutex;
std::map<const void*, size_t> opted_in;

size_t dynamic_shared_allowed(const void* kernel) {
  const std::lock_guard<std::mutex> lock(opt_in_mutex);
  const auto found = opted_in.find(kernel);
  return found != opted_in.end() ? found->second : DEV_DEFAULT_DYNAMIC_SHARED;
}

bool valid_kind(dev_memcpy_kind kind) {
  return kind == DEV_MEMCPY_HOST_TO_DEVICE || kind == DEV_MEMCPY_DEVICE_TO_HOST;
}

}  // namespace

dev_error_t dev_runtime_version(int* version) {
  *version = HOST_API_VERSION;
  return DEV_SUCCESS;
}

dev_error_t dev_driver_version(int* version) {
  *version = HOST_API_VERSION;
  return DEV_SUCCESS;
}

int dev_build_version() { return HOST_API_VERSION; }

// Selecting the device starts its workers, as a GPU runtime sets up its
// context there: a machine that cannot give them fails here.
dev_error_t dev_get_device_count(int* count) {
  *count = 1;
  return DEV_SUCCESS;
}

dev_error_t dev_set_device(int device) {
  if (device != 0) return fail(DEV_ERROR_INVALID_DEVICE);
  return host_pool_start() ? DEV_SUCCESS : fail(DEV_ERROR_MEMORY_ALLOCATION);
}

dev_error_t dev_get_properties(dev_properties* props, int device) {
  if (device != 0) return fail(DEV_ERROR_INVALID_DEVICE);
  if (!host_pool_start()) return fail(DEV_ERROR_MEMORY_ALLOCATION);
  std::memset(props, 0, sizeof *props);
  const unsigned workers = host_worker_count();
  std::snprintf(props->name, sizeof props->name, "host CPU, %u threads", workers);
  // A capability no GPU has: no table of cores per multiprocessor applies.
  props->major = 4;
  props->minor = 0;
  props->max_threads_per_block = HOST_MAX_THREADS_PER_BLOCK;
  props->shared_mem_per_block = DEV_DEFAULT_DYNAMIC_SHARED;
  props->shared_mem_per_block_optin = HOST_SHARED_BYTES_PER_BLOCK;
  props->shared_mem_per_multiprocessor = HOST_SHARED_BYTES_PER_BLOCK;
  props->multiprocessor_count = static_cast<int>(workers);
  props->clock_rate_khz = cpu_clock_khz();
  return DEV_SUCCESS;
}

dev_error_t dev_set_device_flags(unsigned) { return DEV_SUCCESS; }
dev_error_t dev_set_cache_config(int) { return DEV_SUCCESS; }

dev_error_t dev_stream_create(dev_stream_t* stream) {
  if (stream == nullptr) return fail(DEV_ERROR_INVALID_VALUE);
  *stream = host_stream_create();
  return *stream != nullptr ? DEV_SUCCESS : fail(DEV_ERROR_MEMORY_ALLOCATION);
}

dev_error_t dev_stream_destroy(dev_stream_t stream) {
  if (stream == nullptr || !host_stream_is_known(stream)) return fail(DEV_ERROR_INVALID_RESOURCE_HANDLE);
  host_stream_destroy(stream);
  return DEV_SUCCESS;
}

dev_error_t dev_stream_query(dev_stream_t stream) {
  if (!host_stream_is_known(stream)) return fail(DEV_ERROR_INVALID_RESOURCE_HANDLE);
  return host_stream_idle(stream) ? DEV_SUCCESS : DEV_ERROR_NOT_READY;
}

dev_error_t dev_host_alloc(void** ptr, size_t bytes) { return allocate(ptr, bytes); }
dev_error_t dev_malloc(void** ptr, size_t bytes) { return allocate(ptr, bytes); }

dev_error_t dev_free_host(void* ptr) {
  // Queued asynchronous copies may still read it.
  if (ptr != nullptr) host_streams_drain();
  std::free(ptr);
  return DEV_SUCCESS;
}

dev_error_t dev_free(void* ptr) {
  // Memory may still be in use by queued work, as on a GPU, where freeing waits for the device.
  if (ptr != nullptr) host_streams_drain();
  std::free(ptr);
  return DEV_SUCCESS;
}

dev_error_t dev_memcpy(void* dst, const void* src, size_t bytes, dev_memcpy_kind kind) {
  return dev_memcpy_async(dst, src, bytes, kind, nullptr);
}

dev_error_t dev_memcpy_async(void* dst, const void* src, size_t bytes, dev_memcpy_kind kind,
                             dev_stream_t stream) {
  if (!valid_kind(kind) || (bytes > 0 && (dst == nullptr || src == nullptr))) return fail(DEV_ERROR_INVALID_VALUE);
  if (!host_stream_is_known(stream)) return fail(DEV_ERROR_INVALID_RESOURCE_HANDLE);
  // Empty copies may come with null pointers, which memcpy must not see.
  return queue(stream, [=] { if (bytes > 0) std::memcpy(dst, src, bytes); });
}

dev_error_t dev_memset(void* ptr, int value, size_t bytes) {
  return dev_memset_async(ptr, value, bytes, nullptr);
}

dev_error_t dev_memset_async(void* ptr, int value, size_t bytes, dev_stream_t stream) {
  if (bytes > 0 && ptr == nullptr) return fail(DEV_ERROR_INVALID_VALUE);
  if (!host_stream_is_known(stream)) return fail(DEV_ERROR_INVALID_RESOURCE_HANDLE);
  return queue(stream, [=] { if (bytes > 0) std::memset(ptr, value, bytes); });
}

dev_error_t dev_func_get_attributes(dev_func_attributes* attributes, const void* kernel) {
  if (attributes == nullptr || kernel == nullptr) return fail(DEV_ERROR_INVALID_DEVICE_FUNCTION);
  attributes->static_shared_bytes = 0;
  attributes->max_dynamic_shared_bytes = dynamic_shared_allowed(kernel);
  attributes->registers = 0;
  attributes->binary_version = 40;  // the capability the host device reports
  return DEV_SUCCESS;
}

dev_error_t dev_func_set_max_dynamic_shared(const void* kernel, size_t bytes) {
  if (kernel == nullptr) return fail(DEV_ERROR_INVALID_DEVICE_FUNCTION);
  if (bytes > HOST_SHARED_BYTES_PER_BLOCK) return fail(DEV_ERROR_INVALID_VALUE);
  const std::lock_guard<std::mutex> lock(opt_in_mutex);
  opted_in[kernel] = bytes;
  return DEV_SUCCESS;
}

dev_error_t dev_synchronize() {
  host_streams_drain();
  return DEV_SUCCESS;
}

dev_error_t dev_get_last_error() { return pending_error.exchange(DEV_SUCCESS); }

const char* dev_error_string(dev_error_t error) {
  switch (error) {
    case DEV_SUCCESS: return "no error";
    case DEV_ERROR_MEMORY_ALLOCATION: return "out of memory";
    case DEV_ERROR_INVALID_CONFIGURATION: return "invalid configuration argument";
    case DEV_ERROR_INVALID_DEVICE: return "invalid device ordinal";
    case DEV_ERROR_INVALID_VALUE: return "invalid argument";
    case DEV_ERROR_INVALID_RESOURCE_HANDLE: return "invalid resource handle";
    case DEV_ERROR_NOT_READY: return "device not ready";
    case DEV_ERROR_INVALID_DEVICE_FUNCTION: return "invalid device function";
    case DEV_ERROR_NO_KERNEL_IMAGE_FOR_DEVICE: return "no kernel image is available for execution on the device";
    default: return "unknown error";
  }
}

void host_launch_out_of_memory() { fail(DEV_ERROR_MEMORY_ALLOCATION); }

void host_launch(unsigned grid, unsigned block, size_t shared_bytes, dev_stream_t stream, const void* kernel,
                 host_block_function run_block) {
  if (grid == 0 || grid > 0x7FFFFFFFu || block == 0 || block > HOST_MAX_THREADS_PER_BLOCK ||
      shared_bytes > dynamic_shared_allowed(kernel)) {
    fail(DEV_ERROR_INVALID_CONFIGURATION);
    return;
  }
  if (!host_stream_is_known(stream)) {
    fail(DEV_ERROR_INVALID_RESOURCE_HANDLE);
    return;
  }
  if (!host_pool_start()) {
    fail(DEV_ERROR_MEMORY_ALLOCATION);
    return;
  }
  queue(stream, [grid, block, shared_bytes, fn = std::move(run_block)] {
    host_run_grid(grid, block, shared_bytes, fn);
  });
}

void host_set_debug_order(bool on) { host_pool_set_debug_order(on); }
