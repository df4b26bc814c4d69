// The stage driver: k range and kernel, resume from a checkpoint, then every
// needed class through the kernel's class driver, with checkpoints, merges of
// "worktodo.add", StopAfterFactor and stop requests between classes; at the
// end the result line, the checkpoint's removal and the time summary.
#include "engine/tf.h"

#include <cstdio>
#include <cstring>

#include "app/mystuff.h"
#include "app/params.h"
#include "device/runtime.h"
#include "engine/class_driver.h"
#include "engine/classes.h"
#include "engine/cpu_sieve.h"
#include "engine/kernel_choice.h"
#include "engine/kernel_id.h"
#include "engine/selftest_verdict.h"
#include "engine/stage_range.h"
#include "engine/time_summary.h"
#include "io/checkpoint.h"
#include "io/factor_lines.h"
#include "io/timer.h"
#include "io/workfile.h"

namespace {

// Runs from the first call of the process (normally the start-up self-test)
// and restarts at every look at the add file.
timestamp addfile_timer;

using ull = unsigned long long;

uint64_t whole_seconds_since(const timestamp* start) { return timer_elapsed_us(start) / 1000000; }

bool is_gpu_sieve_kernel(int kernel) { return kernel >= KERNEL_75BIT_MUL32_GS && kernel <= KERNEL_BARRETT92_MUL32_GS; }

// k of the class's first candidate. Class 0 of a range from k = 0 would start
// with q = 1, which divides everything (and passes the Wagstaff residue
// test), so it starts one step later, at k = NUM_CLASSES.
uint64_t class_start(uint64_t k_min, int c) {
  const uint64_t k = k_min + static_cast<uint64_t>(c);
  return k == 0 ? NUM_CLASSES : k;
}

// The first class to run after the stage's checkpoint, 0 without a valid
// one. A resume takes the checkpoint's factors and counts the needed classes
// it covered in class_counter.
int resume_from_checkpoint(mystuff_t* mystuff, uint64_t k_min, int32_t* factors_total) {
  int32_t last_finished = -1;
  if (checkpoint_read(mystuff->exponent, mystuff->bit_min, mystuff->bit_max_stage, &last_finished, factors_total) != 1) {
    return 0;
  }
  std::printf("\nfound a valid checkpoint file!\n");
  if (mystuff->verbosity >= 1) {
    std::printf("  last finished class was: %d\n", last_finished);
    std::printf("  found %d factor(s) already\n\n", *factors_total);
  } else {
    std::printf("\n");
  }
  for (int c = 0; c <= last_finished; ++c) mystuff->stats.class_counter += class_needed(mystuff->exponent, k_min, c);
  return last_finished + 1;
}

// The merge of "worktodo.add", at most once per addfile_delay seconds; a
// failure switches it off for the rest of the run.
void merge_add_file_when_due(mystuff_t* mystuff) {
  if (mystuff->addfile_delay <= 0) return;
  if (whole_seconds_since(&addfile_timer) < static_cast<uint64_t>(mystuff->addfile_delay)) return;
  timer_start(&addfile_timer);
  if (process_add_file(mystuff->workfile, mystuff->addfile, &mystuff->addfile_status, mystuff->verbosity) != WORK_OK) {
    mystuff->addfile_delay = 0;
  }
}

}  // namespace

int tf(mystuff_t* mystuff, int class_hint, uint64_t k_hint, int kernel) {
  const uint32_t exponent = mystuff->exponent;
  const int32_t mode = mystuff->mode;
  const bool selftest = mode == MODE_SELFTEST_SHORT || mode == MODE_SELFTEST_FULL;
  int last_class = NUM_CLASSES - 1;
  int32_t factors_total = 0;
  int32_t restart_count = 0;
  mystuff->stats.output_counter = 0;

  mystuff->stats.ghzdays = calculate_ghz_days(exponent, mystuff->bit_min, mystuff->bit_max_stage);
  if (mode != MODE_SELFTEST_SHORT) {
    std::printf("Starting trial factoring %s%u from 2^%d to 2^%d (%.2f GHz-days)\n", number_prefix, exponent,
                mystuff->bit_min, mystuff->bit_max_stage, mystuff->stats.ghzdays);
  }
  if (mode != MODE_NORMAL && !selftest) {
    std::printf("ERROR, invalid mode for tf(): %d\n", mode);
    return -1;
  }

  timestamp stage_timer, checkpoint_timer;
  timer_start(&stage_timer);
  timer_start(&checkpoint_timer);
  if (mystuff->addfile_status == -1) {
    mystuff->addfile_status = 0;
    timer_start(&addfile_timer);
  }
  mystuff->stats.class_counter = 0;

  const k_range range = stage_k_range(exponent, mystuff->bit_min, mystuff->bit_max_stage, selftest, k_hint,
                                      mystuff->selftest_type, mystuff->selftest_random_offset);
  if ((mode == MODE_NORMAL && mystuff->verbosity >= 1) || (mode == MODE_SELFTEST_FULL && mystuff->verbosity >= 2)) {
    std::printf(" k_min =  %llu\n", static_cast<ull>(range.k_min));
    if (k_hint != 0) std::printf(" k_hint = %llu\n", static_cast<ull>(k_hint));
    std::printf(" k_max =  %llu\n", static_cast<ull>(range.k_max));
  }

  if (kernel == KERNEL_UNKNOWN) kernel = automatic_kernel(mystuff);
  std::snprintf(mystuff->stats.kernelname, sizeof mystuff->stats.kernelname, "%s", kernel_display_name(kernel));
  if (mode != MODE_SELFTEST_SHORT && mystuff->verbosity >= 1) {
    std::printf("Using GPU kernel \"%s\"\n", mystuff->stats.kernelname);
  }

  int first_class = 0;
  if (selftest) {
    first_class = last_class = class_hint % NUM_CLASSES;
  } else if (mystuff->checkpoints == 1) {
    first_class = resume_from_checkpoint(mystuff, range.k_min, &factors_total);
    restart_count = mystuff->stats.class_counter;
  }

  const class_driver_t driver = class_driver_for(kernel);
  for (int c = first_class; c <= last_class; ++c) {
    if (!class_needed(exponent, range.k_min, c)) continue;
    mystuff->stats.class_number = c;
    if (mystuff->quit != 0) {
      if (mystuff->print_mode == 1) std::printf("\n");
      return RET_QUIT;
    }
    const uint64_t k_start = class_start(range.k_min, c);
    if (!is_gpu_sieve_kernel(kernel)) sieve_init_class(exponent, mystuff->sieve_primes, k_start);
    mystuff->stats.class_counter++;
    if (driver == nullptr) {  // only a kernel id without a table entry
      std::printf("ERROR: Unknown kernel selected (%d)!\n", kernel);
      return RET_CUDA_ERROR;
    }
    const int found = driver(mystuff, k_start, range.k_max);
    const dev_error_t error = dev_get_last_error();
    if (error != DEV_SUCCESS) {
      std::printf("ERROR: cudaGetLastError() returned %d: %s\n", static_cast<int>(error), dev_error_string(error));
      return RET_CUDA_ERROR;
    }
    factors_total += found;
    if (mode == MODE_NORMAL) {
      if (mystuff->checkpoints == 1 &&
          (found > 0 || whole_seconds_since(&checkpoint_timer) >= static_cast<uint64_t>(mystuff->checkpoint_delay) ||
           mystuff->quit != 0)) {
        timer_start(&checkpoint_timer);
        checkpoint_write(exponent, mystuff->bit_min, mystuff->bit_max_stage, c, factors_total);
      }
      merge_add_file_when_due(mystuff);
      if (mystuff->stop_after_factor >= 2 && factors_total > 0) last_class = c;  // ends the loop
    }
    std::fflush(nullptr);
  }

  if (mode != MODE_SELFTEST_SHORT && mystuff->print_mode == 1) std::printf("\n");
  print_result_line(mystuff, factors_total);

  int result = 0;
  if (mode == MODE_NORMAL) {
    result = factors_total;
    if (mystuff->checkpoints == 1) checkpoint_delete(exponent);
  } else {
    result = selftest_verdict(mystuff->h_RES, exponent, k_hint, kernel, mode);
    if (mode == MODE_SELFTEST_SHORT) return result;
  }
  print_time_summary(timer_elapsed_us(&stage_timer) / 1000, restart_count);
  return result;
}
