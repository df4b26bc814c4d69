// The assignment loop and its stage rule (see assignment_loop.h).
#include "app/assignment_loop.h"

#include <cstdio>

#include "engine/classes.h"
#include "engine/kernel_id.h"
#include "io/factor_lines.h"

namespace {

// The signal handler raises quit as a counter, so a nonzero value of whatever size means stop.
bool stop_requested(const mystuff_t* mystuff) { return mystuff->quit.load() != 0; }

void print_next_assignment_error(const mystuff_t* mystuff, work_status status) {
  if (status == WORK_OPEN_FAILED) {
    std::printf("ERROR: get_next_assignment(): can't open \"%s\"\n", mystuff->workfile);
  } else if (status == WORK_NO_VALID_ASSIGNMENT) {
    std::printf("ERROR: get_next_assignment(): no valid assignment found in \"%s\"\n", mystuff->workfile);
  } else {
    std::printf("ERROR: get_next_assignment(): Unknown error (%d)\n", status);
  }
}

// One wording covers both operations because the loop has a single rewrite call, which either
// finishes an assignment or raises its lower bound.
void print_rewrite_error(const mystuff_t* mystuff, work_status status) {
  const char* what = "ERROR: clear_assignment() / modify_assignment():";
  switch (status) {
    case WORK_WORKFILE_OPEN_FAILED: std::printf("%s can't open \"%s\"\n", what, mystuff->workfile); break;
    case WORK_TEMPFILE_OPEN_FAILED: std::printf("%s can't open \"__worktodo__.tmp\"\n", what); break;
    case WORK_ASSIGNMENT_MISSING: std::printf("%s assignment not found in \"%s\"\n", what, mystuff->workfile); break;
    case WORK_REMOVE_RENAME_FAILED: std::printf("%s can't rename workfiles\n", what); break;
    default: std::printf("%s Unknown error (%d)\n", what, status); break;
  }
}

// Runs the stages of the current assignment. Returns 0 when they ended (done,
// or a stop request), 1 when the program must end at once; *status is the
// latest work-file result.
int run_stages(mystuff_t* mystuff, bool use_worktodo, const assignment_loop_calls& calls, work_status* status) {
  while (!stop_requested(mystuff)) {
    // The zero hints and KERNEL_UNKNOWN leave class, k and kernel open; the self-test passes real
    // values for all three.
    const int result = calls.run_stage(mystuff, 0, 0, KERNEL_UNKNOWN);
    // This must come before the test for a positive result: RET_QUIT is itself a large positive
    // number and would pass for a found factor. Leaving here keeps bit_min and the work file as
    // they were, so the interrupted stage is not recorded as done.
    if (result == RET_QUIT) break;
    // A CUDA error, or a stage that could not run: never count it as done.
    if (result == RET_CUDA_ERROR || result < 0) return 1;

    // Raising the stage's end to the assignment's end makes the rewrite below treat this stage as
    // the last one, and the loop then ends.
    if (mystuff->stop_after_factor > 0 && result > 0) mystuff->bit_max_stage = mystuff->bit_max_assignment;
    // The rewrite needs the old bit_min, so it comes before the levels advance. For 70 to 73 with
    // a first stage up to 71 it gets 70, 73 and the new minimum 71; the next stage is 71 to 72.
    // The final stage, 72 to 73, passes 0 instead of a level.
    if (use_worktodo) {
      const bool last = mystuff->bit_max_stage == mystuff->bit_max_assignment;
      *status = calls.rewrite_assignment(mystuff->workfile, mystuff->exponent, mystuff->bit_min,
                                         mystuff->bit_max_assignment, last ? 0 : mystuff->bit_max_stage);
      // A failure is only reported here. The remaining stages still run, and the caller looks at
      // the latest status when they have ended.
      if (*status != WORK_OK) print_rewrite_error(mystuff, *status);
    }
    mystuff->bit_min = mystuff->bit_max_stage;
    mystuff->bit_max_stage++;
    if (mystuff->bit_max_stage > mystuff->bit_max_assignment) break;
  }
  return 0;
}

}  // namespace

// Tries upper levels from bit_max downwards. With 420 classes the threshold is 105,000,000,000 k
// values.
int32_t first_stage_bit_max(uint32_t exponent, int32_t bit_min, int32_t bit_max) {
  const uint64_t k0 = calculate_k(exponent, bit_min);
  int32_t b = bit_max;
  if (calculate_k(exponent, b) - k0 <= STAGE_K_THRESHOLD) return b;
  // Stopping one level above bit_min keeps the stage from becoming empty. For 60 to 66 the
  // candidates are 66, 65 and so on down to 61, which is returned even if its range is still too
  // large.
  while (b - bit_min > 1) {
    --b;
    if (calculate_k(exponent, b) - k0 <= STAGE_K_THRESHOLD) break;
  }
  return b;
}

int run_assignment_loop(mystuff_t* mystuff, const command_line& options, const assignment_loop_calls& calls) {
  const bool use_worktodo = options.use_worktodo != 0;
  work_status status = WORK_OK;
  for (;;) {
    // Each pass reads the work file afresh, so progress depends on the rewrites made by
    // run_stages.
    if (use_worktodo) {
      status = calls.next_assignment(mystuff->workfile, &mystuff->exponent, &mystuff->bit_min,
                                     &mystuff->bit_max_assignment, mystuff->verbosity);
      if (status != WORK_OK) {
        print_next_assignment_error(mystuff, status);
        break;
      }
    } else {
      mystuff->exponent = options.tf_exponent;
      mystuff->bit_min = options.tf_bit_min;
      mystuff->bit_max_assignment = options.tf_bit_max;
    }

    if (mystuff->verbosity >= 1) {
      std::printf("got assignment: exp=%u bit_min=%d bit_max=%d (%.2f GHz-days)\n", mystuff->exponent,
                  mystuff->bit_min, mystuff->bit_max_assignment,
                  calculate_ghz_days(mystuff->exponent, mystuff->bit_min, mystuff->bit_max_assignment));
    }
    // Checked for each assignment, since every new one may bring a smaller exponent.
    if (mystuff->gpu_sieving == 1 && mystuff->exponent < mystuff->gpu_sieve_min_exp) {
      std::printf("ERROR: GPU sieve requested but current settings don't allow exponents below\n");
      std::printf("       %u. You can decrease the value of GPUSievePrimes in velkor.ini \n",
                  mystuff->gpu_sieve_min_exp);
      std::printf("       lower this limit.\n");
      return 1;
    }

    // The stop-signal handler writes past stdio: let nothing printed so far
    // wait in its buffer.
    std::fflush(stdout);

    mystuff->bit_max_stage = mystuff->bit_max_assignment;
    if (mystuff->stages == 1) {
      mystuff->bit_max_stage = first_stage_bit_max(mystuff->exponent, mystuff->bit_min, mystuff->bit_max_assignment);
    }
    if (run_stages(mystuff, use_worktodo, calls, &status) != 0) return 1;

    // A failed rewrite ends the run: the work file is not read again.
    if (status != WORK_OK || !use_worktodo || stop_requested(mystuff)) break;
  }
  return 0;
}
