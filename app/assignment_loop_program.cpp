// The assignment loop with the program's own calls, the first look at the add
// file and the clean-up: the parts of the run that reach the engine, the work
// file and the device directly.
#include "app/assignment_loop.h"
#include "app/device_setup.h"
#include "engine/cpu_sieve.h"
#include "engine/tf.h"

int run_assignment_loop(mystuff_t* mystuff, const command_line& options) {
  const assignment_loop_calls calls{tf, get_next_assignment, clear_assignment};
  return run_assignment_loop(mystuff, options, calls);
}

void first_add_file_check(mystuff_t* mystuff, const command_line& options) {
  if (options.use_worktodo == 0) {
    mystuff->addfile_delay = 0;
    return;
  }
  if (mystuff->addfile_delay != 0 &&
      process_add_file(mystuff->workfile, mystuff->addfile, &mystuff->addfile_status, mystuff->verbosity) != WORK_OK) {
    mystuff->addfile_delay = 0;
  }
}

void clean_up(mystuff_t* mystuff) {
  release_streams_and_buffers(mystuff);
  sieve_free();
}
