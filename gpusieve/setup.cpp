// Start-up of the GPU sieve: settles the prime count, builds the primes and
// their packed tables on the host, uploads them and allocates the bit array.
// Every failure ends the process.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "device/runtime.h"
#include "gpusieve/gpusieve.h"
#include "gpusieve/layout.h"
#include "gpusieve/tables.h"

int32_t gpu_sieve_row_count = 0;
uint32_t inverses_exponent = 0;

namespace {

// The report names the GPU sieve's unit, whichever of its files holds the call.
constexpr const char* GPU_SIEVE_UNIT = "gpusieve.cu";

// A failed device call while the sieve is set up ends the process with -1.
void check_device(dev_error_t error, int line) {
  if (error == DEV_SUCCESS) return;
  std::fprintf(stderr, "%s(%i) : CUDA Runtime API error %d: %s.\n", GPU_SIEVE_UNIT, line, error,
               dev_error_string(error));
  std::exit(-1);
}
#define CHECK_DEVICE(call) check_device((call), __LINE__)

void* host_alloc_or_exit(size_t bytes, const char* message) {
  void* ptr = std::malloc(bytes);
  if (ptr == nullptr) {
    std::printf("%s", message);
    std::exit(1);
  }
  return ptr;
}

}  // namespace

void setup_gpu_sieve(mystuff_t* mystuff) {
  dev_set_cache_config(DEV_CACHE_PREFER_SHARED);  // a preference only
  CHECK_DEVICE(dev_malloc(reinterpret_cast<void**>(&mystuff->d_bitarray),
                          static_cast<uint32_t>(mystuff->gpu_sieve_size) / 8));

  const gpu_sieve_count count = adjust_gpu_sieve_primes(mystuff->gpu_sieve_primes);
  mystuff->gpu_sieve_primes = count.primes;
  gpu_sieve_row_count = count.rows;
  // New tables hold no inverses yet.
  inverses_exponent = 0;

  auto* primes = static_cast<uint32_t*>(host_alloc_or_exit(4u * count.primes, "error in malloc primes\n"));
  tiny_soe(count.primes, primes);

  mystuff->gpu_sieve_min_exp = primes[count.primes - 1] + 1;
  if (mystuff->verbosity >= 1) {
    std::printf("  GPUSievePrimes (adjusted) %d\n", count.primes);
    std::printf("  GPUsieve minimum exponent %u\n", mystuff->gpu_sieve_min_exp);
  }

  const uint32_t pinfo_alloc = gpu_sieve_pinfo_alloc_bytes(count.primes);
  const uint32_t rowinfo_bytes = gpu_sieve_rowinfo_bytes(count.primes);
  auto* pinfo = static_cast<uint8_t*>(host_alloc_or_exit(pinfo_alloc, "error in malloc pinfo\n"));
  auto* rowinfo = static_cast<uint8_t*>(host_alloc_or_exit(rowinfo_bytes, "error in malloc rowinfo\n"));
  // The parts nothing writes are uploaded as zeros rather than as whatever
  // the allocation held.
  std::memset(pinfo, 0, pinfo_alloc);
  std::memset(rowinfo, 0, rowinfo_bytes);

  const gpu_sieve_packing packing = pack_gpu_sieve_tables(primes, count.rows, pinfo, rowinfo);

  CHECK_DEVICE(dev_malloc(reinterpret_cast<void**>(&mystuff->d_pinfo), packing.pinfo_bytes));
  CHECK_DEVICE(dev_memcpy(mystuff->d_pinfo, pinfo, packing.pinfo_bytes, DEV_MEMCPY_HOST_TO_DEVICE));
  CHECK_DEVICE(dev_malloc(reinterpret_cast<void**>(&mystuff->d_calc_info), rowinfo_bytes));
  CHECK_DEVICE(dev_memcpy(mystuff->d_calc_info, rowinfo, rowinfo_bytes, DEV_MEMCPY_HOST_TO_DEVICE));

  std::free(primes);
  std::free(pinfo);
  std::free(rowinfo);
}
