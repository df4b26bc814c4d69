// main's start-up: start values, the command line, banner and compile-time
// options, the configuration, the device and its buffers, the self-test; then
// the clean-up.
#include "app/startup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "app/command_line.h"
#include "app/device_setup.h"
#include "app/mystuff.h"
#include "app/selftest.h"
#include "engine/cpu_sieve.h"
#include "gpusieve/gpusieve.h"
#include "io/config.h"

namespace {

// Must run before parse_command_line and read_config, since a start value written after them would
// overwrite what they stored in the record.
void set_start_values(mystuff_t* mystuff) {
  mystuff->mode = MODE_NORMAL;
  mystuff->quit = 0;
  mystuff->verbosity = 1;
  mystuff->selftest_type = 1;
  mystuff->bit_min = -1;
  mystuff->bit_max_assignment = -1;
  mystuff->bit_max_stage = -1;
  mystuff->gpu_sieving = 0;
  // In bits per pass: 64 * 1024 * 1024 = 67108864, which the processing size of 16384 below
  // divides evenly into 4096 blocks.
  mystuff->gpu_sieve_size = 64 * 1024 * 1024;
  mystuff->gpu_sieve_primes = 82486;
  mystuff->gpu_sieve_processing_size = 16 * 1024;
  mystuff->d_bitarray = nullptr;
  mystuff->d_pinfo = nullptr;
  mystuff->d_calc_info = nullptr;
  std::strcpy(mystuff->resultfile, "results.txt");
  std::strcpy(mystuff->workfile, "worktodo.txt");
  std::strcpy(mystuff->addfile, "worktodo.add");
  mystuff->addfile_status = -1;
}

// Prints macros only, so it can run before the configuration is read and before a device is open.
void print_compile_time_options() {
  std::printf("Compiletime options\n");
  std::printf("  THREADS_PER_BLOCK         %d\n", THREADS_PER_BLOCK);
  std::printf("  SIEVE_SIZE_LIMIT          %dkiB\n", SIEVE_SIZE_LIMIT);
  std::printf("  SIEVE_SIZE                %dbits\n", SIEVE_SIZE);
  std::printf("  SIEVE_SPLIT               %d\n", SIEVE_SPLIT);
#ifdef MORE_CLASSES
  std::printf("  MORE_CLASSES              enabled\n");
#else
  std::printf("  MORE_CLASSES              disabled\n");
#endif
#ifdef WAGSTAFF
  std::printf("  Wagstaff mode             enabled\n");
#endif
}

}  // namespace

// Returns the parser's code if that ends the run, 1 when a check, the device, the buffers or the
// short self-test fails, and otherwise 0.
int velkor_main(int argc, char** argv) {
  // One record for the whole run; zeroed so that no field starts undefined.
  auto owner = std::make_unique<mystuff_t>();
  // A borrowed pointer: owner frees the record on every return, so nothing may keep using it after
  // this function ends.
  mystuff_t* mystuff = owner.get();
  set_start_values(mystuff);
  command_line options;

  const int option_exit = parse_command_line(argc, argv, mystuff, &options);
  if (option_exit != COMMAND_LINE_GO_ON) return option_exit;

  std::printf("velkor v%s (%dbit built)\n\n", PROGRAM_VERSION, static_cast<int>(sizeof(void*) * 8));
  // Tested ahead of read_config, so only the start value or the command line can silence this
  // block.
  if (mystuff->verbosity >= 1) print_compile_time_options();
  read_config(mystuff);

  if (check_versions(mystuff) != 0) return 1;
  if (open_device(mystuff, options.device) != 0) return 1;

  std::srand(static_cast<unsigned>(std::time(nullptr)));
  // The remainder lies in 0 to 24999999. The seed counts whole seconds, so two starts within the
  // same second draw the same offset.
  mystuff->selftest_random_offset = std::rand() % 25000000;
  if (mystuff->verbosity >= 2) std::printf("  random selftest offset    %d\n", mystuff->selftest_random_offset);

  if (create_streams_and_buffers(mystuff) != 0) return 1;

  sieve_init();
  // Skipped with the start value 0 of gpu_sieving, unless an earlier step has set it to 1.
  if (mystuff->gpu_sieving == 1) setup_gpu_sieve(mystuff);
  if (mystuff->verbosity >= 1) std::printf("\n");
  mystuff->sieve_primes_upper_limit = mystuff->sieve_primes_max;

  // -st, -st2: the full table only, whatever its verdict.
  if (mystuff->mode == MODE_SELFTEST_FULL) {
    selftest(mystuff, SELFTEST_FULL);
    release_streams_and_buffers(mystuff);
    return 0;
  }
  // The mode is switched for the duration of the nine-row test and goes back to normal once it has
  // passed.
  mystuff->mode = MODE_SELFTEST_SHORT;
  std::printf("running a simple selftest...\n");
  if (selftest(mystuff, SELFTEST_SHORT) != 0) return 1;
  mystuff->mode = MODE_NORMAL;

  // Needs the record still alive, as the streams and buffers are reached through it.
  release_streams_and_buffers(mystuff);
  return 0;
}
