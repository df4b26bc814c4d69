// The command line: options taken from left to right, the last occurrence
// winning; "-h", "--timertest" and "--sleeptest" act at once and end the run.
#pragma once

#include <cstdint>

#include "app/mystuff.h"

struct command_line {
  int32_t device = 0;
  int32_t use_worktodo = 1;  // 0 after "-tf": work on the one assignment below
  uint32_t tf_exponent = 0;
  int32_t tf_bit_min = 0;
  int32_t tf_bit_max = 0;
};

// Value of parse_command_line when start-up goes on.
inline constexpr int COMMAND_LINE_GO_ON = -1;

// Applies the options to mystuff and options; returns COMMAND_LINE_GO_ON or
// the exit code of an option that ends the program (after its messages).
int parse_command_line(int argc, char** argv, mystuff_t* mystuff, command_line* options);

void print_usage(const char* program_name);
