// The one state record of the program: settings, device data, buffers and the
// current stage. main owns the single instance and lends it by pointer.
#pragma once

#include <atomic>
#include <cstdint>

#include "app/params.h"
#include "device/runtime.h"

// Letter printed before an exponent in messages, lines and file names.
inline constexpr const char* number_prefix = NUMBER_PREFIX;

enum run_mode : int32_t {
  MODE_NORMAL = 0,
  MODE_SELFTEST_SHORT = 1,  // start-up self-test: failures and errors only, no files
  MODE_SELFTEST_FULL = 2,   // -st, -st2: screen output only, no files
};

// Per-class figures written by tf and the class drivers, read by the output lines.
struct stats_t {
  char progress_header[256];
  char progress_format[256];
  int32_t class_number;
  int32_t grid_count;
  uint64_t class_time;  // milliseconds, at least 1
  float cpu_wait;       // percent; -1 too few launches measured, -2 GPU sieve
  int32_t output_counter;
  int32_t class_counter;
  double ghzdays;
  char kernelname[32];
};

struct mystuff_t {
  // Buffers and streams.
  dev_stream_t stream[NUM_STREAMS_MAX];
  uint32_t* h_ktab[NUM_STREAMS_MAX + CPU_STREAMS_MAX];  // pinned
  uint32_t* d_ktab[NUM_STREAMS_MAX];                    // device
  uint32_t* h_RES;                                      // pinned, 32 words
  uint32_t* d_RES;                                      // device, 32 words

  // Current assignment and stage.
  uint32_t exponent;
  int32_t bit_min;
  int32_t bit_max_assignment;
  int32_t bit_max_stage;

  // CPU sieve tuning.
  int32_t sieve_primes;
  int32_t sieve_primes_adjust;
  int32_t sieve_primes_upper_limit;
  int32_t sieve_primes_min;
  int32_t sieve_primes_max;

  // Fixed file names.
  char workfile[51];
  char addfile[51];
  char resultfile[51];

  // Settings and device data.
  int32_t num_streams;
  int32_t cpu_streams;
  int32_t compute_capability_major;
  int32_t compute_capability_minor;
  int32_t max_shared_memory;
  int32_t max_shared_memory_per_block;  // what one block may have once its kernel opted in
  int32_t checkpoints;
  int32_t checkpoint_delay;
  int32_t mode;
  int32_t stages;
  int32_t stop_after_factor;
  int32_t threads_per_grid_max;
  int32_t threads_per_grid;
  int32_t addfile_delay;
  int32_t addfile_status;
  int32_t gpu_sieving;
  int32_t gpu_sieve_size;             // bits
  int32_t gpu_sieve_primes;
  int32_t gpu_sieve_processing_size;  // bits
  uint32_t gpu_sieve_min_exp;
  uint32_t* d_bitarray;               // bit i of the pass is bit i % 32 of word i / 32
  uint32_t* d_pinfo;
  uint32_t* d_calc_info;
  int32_t print_mode;
  int32_t allow_sleep;
  int32_t timestamp_in_results;
  std::atomic<int32_t> quit;  // stop counter, raised by the signal handler
  int32_t verbosity;
  int32_t selftest_type;
  int32_t selftest_random_offset;
  stats_t stats;
  char v5_user_id[51];
  char computer_id[51];
};

static_assert(std::atomic<int32_t>::is_always_lock_free, "the signal handler needs a lock-free stop counter");
