// Device start-up and clean-up (see device_setup.h).
#include "app/device_setup.h"

#include <cstdio>

#include "device/runtime.h"
#include "engine/kernel_id.h"
#include "engine/kernel_table.h"

// A result of 0 makes print_device_info leave out both lines about cores.
int cores_per_multiprocessor(int major, int minor) {
  switch (major) {
    case 1: return 8;
    case 2: return minor == 0 ? 32 : minor == 1 ? 48 : 0;
    case 3: return 192;
    case 5: return 128;
    default: return 0;
  }
}

// Only the doubling is held below the maximum; the starting size is not. With 14 multiprocessors
// and a maximum of 1048576, 3584 doubles eight times to 917504, as the next step would be 1835008.
// With a maximum of 2048 the result stays 3584.
int32_t threads_per_grid_for(int multiprocessors, int32_t maximum) {
  if (multiprocessors <= 0) return 0;  // nothing to double: the loop would not end
  // The 64-bit type keeps the doubled value in the loop condition from overflowing when the
  // maximum is near the 32-bit limit.
  int64_t threads = static_cast<int64_t>(multiprocessors) * THREADS_PER_BLOCK;
  while (threads * 2 <= maximum) threads *= 2;
  return static_cast<int32_t>(threads);
}

namespace {

// The shared memory size is read from mystuff, not from info, so the caller must have stored it
// there first.
void print_device_info(const dev_properties& info, const mystuff_t* mystuff) {
  std::printf("\nCUDA device info\n");
  std::printf("  name                      %s\n", info.name);
  std::printf("  compute capability        %d.%d\n", info.major, info.minor);
  std::printf("  max threads per block     %d\n", info.max_threads_per_block);
  std::printf("  max shared memory per MP  %d byte\n", mystuff->max_shared_memory);
  std::printf("  number of multiprocessors %d\n", info.multiprocessor_count);
  const int cores = cores_per_multiprocessor(info.major, info.minor);
  if (cores > 0) {
    std::printf("  CUDA cores per MP         %d\n", cores);
    std::printf("  CUDA cores - total        %d\n", cores * info.multiprocessor_count);
  }
  // The runtime reports kHz; the integer division drops the fraction, so 1188500 prints as
  // 1188MHz.
  std::printf("  clock rate (CUDA cores)   %dMHz\n", info.clock_rate_khz / 1000);
  std::printf("  memory clock rate:        %dMHz\n", info.memory_clock_rate_khz / 1000);
  std::printf("  memory bus width:         %d bit\n", info.memory_bus_width);
}

}  // namespace

void print_last_cuda_error() {
  const dev_error_t error = dev_get_last_error();
  if (error != DEV_SUCCESS) std::printf("  cudaGetLastError() returned %d: %s\n", error, dev_error_string(error));
}

int check_versions(const mystuff_t* mystuff) {
  // Both start at 0, so a driver query that writes nothing ends in the refusal for a missing
  // driver.
  int runtime = 0, driver = 0;
  dev_runtime_version(&runtime);
  dev_driver_version(&driver);
  return check_version_numbers(dev_build_version(), runtime, driver, mystuff->verbosity);
}

// The thousands are printed before the dot and the last two digits after it, so 6050 appears as
// 6.50.
int check_version_numbers(int built, int runtime, int driver, int verbosity) {
  if (verbosity >= 1) {
    std::printf("\nCUDA version info\n");
    std::printf("  binary compiled for CUDA  %d.%d\n", built / 1000, built % 100);
    std::printf("  CUDA runtime version      %d.%d\n", runtime / 1000, runtime % 100);
    std::printf("  CUDA driver version       %d.%d\n", driver / 1000, driver % 100);
  }
  // Comes before the comparison with built, which 0 would also fail, giving the advice to update a
  // driver that is not there.
  if (driver == 0) {
    // The runtime reports version 0 when no driver is installed at all.
    std::printf("ERROR: no CUDA driver found: the graphics driver is not installed.\n");
    return 1;
  }
  // The driver may be newer than the toolkit, while the runtime must match exactly. Built for
  // 6050, a driver of 7000 passes but a runtime of 7000 is refused.
  if (driver < built) {
    std::printf("ERROR: current CUDA driver version is lower than the CUDA toolkit version used during compile!\n");
    std::printf("       Please update your graphics driver.\n");
    return 1;
  }
  if (runtime != built) {
    std::printf("ERROR: CUDA runtime version must match the CUDA toolkit version used during compile!\n");
    return 1;
  }
  return 0;
}

// The steps depend on each other: the device is selected before its kernels are queried, and its
// properties are judged first so that a plainly unsuitable device gets the more specific message.
int open_device(mystuff_t* mystuff, int device) {
  int devices = 0;
  if (dev_get_device_count(&devices) != DEV_SUCCESS || devices == 0) {
    std::printf("ERROR: no CUDA device found\n");
    print_last_cuda_error();
    return 1;
  }
  if (dev_set_device(device) != DEV_SUCCESS) {
    std::printf("cudaSetDevice(%d) failed\n", device);
    print_last_cuda_error();
    return 1;
  }
  dev_properties info{};
  dev_get_properties(&info, device);
  if (check_device_properties(info, mystuff) != 0) return 1;
  // Asking for one kernel's attributes loads the kernels' images: a device
  // none of them fits fails here rather than in its first class.
  dev_func_attributes attributes{};
  const dev_error_t error =
      dev_func_get_attributes(&attributes, kernel_table_entry(KERNEL_BARRETT76_MUL32_GS).handle());
  return check_kernel_image(error, info);
}

int check_kernel_image(dev_error_t query, const dev_properties& info) {
  if (query == DEV_SUCCESS) return 0;
  // Called to clear the pending error, hence the ignored result; otherwise a later
  // print_last_cuda_error could report it again for another failure.
  dev_get_last_error();  // the query's error, reported here
  std::printf("ERROR: this program cannot run its kernels on a device of compute capability %d.%d\n", info.major,
              info.minor);
  std::printf("       querying a kernel returned %d: %s\n", query, dev_error_string(query));
  return 1;
}

// Fills the device fields of mystuff before judging them, so they are set even when the device is
// refused. The shared memory size has to be stored before print_device_info reads it.
int check_device_properties(const dev_properties& info, mystuff_t* mystuff) {
  mystuff->compute_capability_major = info.major;
  mystuff->compute_capability_minor = info.minor;
  mystuff->max_shared_memory = static_cast<int32_t>(info.shared_mem_per_multiprocessor);
  // A device that knows no opt-in grants every block its default.
  const size_t per_block = info.shared_mem_per_block_optin > info.shared_mem_per_block
                               ? info.shared_mem_per_block_optin
                               : info.shared_mem_per_block;
  mystuff->max_shared_memory_per_block = static_cast<int32_t>(per_block);
  if (mystuff->verbosity >= 1) print_device_info(info, mystuff);

  if (info.major == 1 && info.minor == 0) {
    std::printf("Sorry, devices with compute capability 1.0 are not supported!\n");
    return 1;
  }
  if (info.max_threads_per_block < THREADS_PER_BLOCK) {
    std::printf("\nERROR: THREADS_PER_BLOCK > deviceinfo.maxThreadsPerBlock\n");
    return 1;
  }
  // Makes the host thread block while it waits for the device instead of spinning on a CPU core.
  dev_set_device_flags(DEV_SCHEDULE_BLOCKING_SYNC);

  if (mystuff->verbosity >= 1) std::printf("\nAutomatic parameters\n");
  mystuff->threads_per_grid = threads_per_grid_for(info.multiprocessor_count, mystuff->threads_per_grid_max);
  if (mystuff->verbosity >= 1) std::printf("  threads per grid          %d\n", mystuff->threads_per_grid);
  // Catches the 0 that threads_per_grid_for returns for a device without multiprocessors.
  if (mystuff->threads_per_grid <= 0) {
    std::printf("ERROR: the device reports no multiprocessors\n");
    return 1;
  }
  // Holds by construction, since the grid starts as a multiple of THREADS_PER_BLOCK and is only
  // doubled; it matters if that formula changes.
  if (mystuff->threads_per_grid % THREADS_PER_BLOCK != 0) {
    std::printf("ERROR: mystuff.threads_per_grid is _NOT_ a multiple of THREADS_PER_BLOCK\n");
    return 1;
  }
  return 0;
}

// Needs threads_per_grid from check_device_properties and stream counts within the array sizes in
// mystuff_t. A failure returns at once, leaving what was already created recorded in mystuff.
int create_streams_and_buffers(mystuff_t* mystuff) {
  // Each table has one 32-bit word per thread of the grid: 917504 threads take 3670016 bytes.
  const size_t table_bytes = static_cast<size_t>(mystuff->threads_per_grid) * sizeof(uint32_t);
  for (int i = 0; i < mystuff->num_streams; ++i) {
    if (dev_stream_create(&mystuff->stream[i]) != DEV_SUCCESS) {
      std::printf("ERROR: cudaStreamCreate() failed for stream %d\n", i);
      print_last_cuda_error();
      return 1;
    }
  }
  // There are cpu_streams more host tables than streams; the extra ones have no device table.
  for (int i = 0; i < mystuff->num_streams + mystuff->cpu_streams; ++i) {
    if (dev_host_alloc(reinterpret_cast<void**>(&mystuff->h_ktab[i]), table_bytes) != DEV_SUCCESS) {
      std::printf("ERROR: cudaHostAlloc(h_ktab[%d]) failed\n", i);
      print_last_cuda_error();
      return 1;
    }
  }
  for (int i = 0; i < mystuff->num_streams; ++i) {
    if (dev_malloc(reinterpret_cast<void**>(&mystuff->d_ktab[i]), table_bytes) != DEV_SUCCESS) {
      std::printf("ERROR: cudaMalloc(d_ktab1[%d]) failed\n", i);
      print_last_cuda_error();
      return 1;
    }
  }
  if (dev_host_alloc(reinterpret_cast<void**>(&mystuff->h_RES), 32 * sizeof(uint32_t)) != DEV_SUCCESS) {
    std::printf("ERROR: cudaHostAlloc(h_RES) failed\n");
    print_last_cuda_error();
    return 1;
  }
  if (dev_malloc(reinterpret_cast<void**>(&mystuff->d_RES), 32 * sizeof(uint32_t)) != DEV_SUCCESS) {
    std::printf("ERROR: cudaMalloc(d_RES) failed\n");
    print_last_cuda_error();
    return 1;
  }
  return 0;
}

// The loops use the same counts as the creation, so num_streams and cpu_streams must not change in
// between. The pointers are not reset, so this is meant to run once.
void release_streams_and_buffers(mystuff_t* mystuff) {
  for (int i = 0; i < mystuff->num_streams; ++i) dev_stream_destroy(mystuff->stream[i]);
  dev_free(mystuff->d_RES);
  dev_free_host(mystuff->h_RES);
  for (int i = 0; i < mystuff->num_streams + mystuff->cpu_streams; ++i) dev_free_host(mystuff->h_ktab[i]);
  for (int i = 0; i < mystuff->num_streams; ++i) dev_free(mystuff->d_ktab[i]);
  // These three are not allocated by create_streams_and_buffers, yet they are released here along
  // with its buffers.
  dev_free(mystuff->d_bitarray);
  dev_free(mystuff->d_pinfo);
  dev_free(mystuff->d_calc_info);
}
