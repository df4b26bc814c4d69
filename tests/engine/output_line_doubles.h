// Recording doubles of the output lines (factor, result and progress lines)
// for tests that run the class drivers and the stage driver: they keep what
// the drivers hand over instead of printing. Factor texts come from GMP.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct factor_call {
  int32_t n;
  std::string text;  // empty for the line counting the factors not shown
};

struct output_record {
  std::vector<factor_call> factors;
  int status_lines = 0;
  std::vector<int32_t> result_lines;  // the factor totals passed
};

// Cleared by each test before it runs a driver.
extern output_record recorded;
