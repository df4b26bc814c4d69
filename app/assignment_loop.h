// The second half of main: takes one assignment after the other (from the
// work file, or the single one of "-tf"), cuts each into stages, runs tf once
// per stage and rewrites the work file after each stage; then the clean-up.
#pragma once

#include <cstdint>

#include "app/command_line.h"
#include "app/mystuff.h"
#include "io/workfile.h"

// A stage's k range (a count of k values) above which the first stage of an
// assignment is shortened.
inline constexpr uint64_t STAGE_K_THRESHOLD = static_cast<uint64_t>(NUM_CLASSES) * 250000000u;

// Upper bit level of an assignment's first stage when stages are on: the
// highest level below bit_max whose k range from bit_min is at most
// STAGE_K_THRESHOLD, one level above bit_min when even that range is larger,
// and bit_max itself when the whole range is small enough.
int32_t first_stage_bit_max(uint32_t exponent, int32_t bit_min, int32_t bit_max);

// What the loop calls into the engine and the work file: tf,
// get_next_assignment and clear_assignment in the program; tests may script
// them.
struct assignment_loop_calls {
  int (*run_stage)(mystuff_t* mystuff, int class_hint, uint64_t k_hint, int kernel);
  work_status (*next_assignment)(const char* workfile, uint32_t* exponent, int32_t* bit_min, int32_t* bit_max,
                                 int32_t verbosity);
  work_status (*rewrite_assignment)(const char* workfile, uint32_t exponent, int32_t bit_min, int32_t bit_max,
                                    int32_t bit_min_new);
};

// Runs the assignments. Returns 0 when the loop has ended and the clean-up is
// due (exit code 0), 1 when the program must end at once with exit code 1 (an
// exponent below the GPU sieve's minimum, a CUDA error, a stage that failed).
int run_assignment_loop(mystuff_t* mystuff, const command_line& options, const assignment_loop_calls& calls);

// The same with the program's own calls.
int run_assignment_loop(mystuff_t* mystuff, const command_line& options);

// Start-up's last step: with "-tf" the add file is never looked at; otherwise
// its first check, which turns the feature off when it fails.
void first_add_file_check(mystuff_t* mystuff, const command_line& options);

// Releases every device resource and the CPU sieve's tables.
void clean_up(mystuff_t* mystuff);
