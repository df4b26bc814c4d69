// Helpers of the output-line tests: a state record set up as a stage, the
// results file read back, and checks of printed times against the seconds
// that passed while the call ran.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

#include "app/mystuff.h"
#include "io/io_test_util.h"

#ifdef WAGSTAFF
inline const std::string letter = "W";
#else
inline const std::string letter = "M";
#endif

// A zeroed record in normal mode, full PrintMode, the results file named as
// main names it and the stage of exponent 50804297 from 2^67 to 2^68 on
// barrett76_mul32_gs, half way through its needed classes.
inline std::unique_ptr<mystuff_t> stage_record() {
  auto m = std::make_unique<mystuff_t>();
  m->mode = MODE_NORMAL;
  std::strcpy(m->resultfile, "results.txt");
  m->exponent = 50804297;
  m->bit_min = 67;
  m->bit_max_stage = 68;
  m->stop_after_factor = 1;
  m->stats.class_counter = NUM_CLASSES_TESTED / 2;
  std::strcpy(m->stats.kernelname, "barrett76_mul32_gs");
  return m;
}

inline std::string read_text(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The seconds from one reading of the clock to another.
struct time_window {
  std::time_t first;
  std::time_t last;
};

inline time_window window_since(std::time_t first) { return {first, std::time(nullptr)}; }

// True when text is strftime(format) of some second of the window.
inline bool shows_local_time(const std::string& text, const char* format, const time_window& w) {
  for (std::time_t t = w.first; t <= w.last; ++t) {
    std::tm local{};
    localtime_r(&t, &local);
    char expected[64];
    std::strftime(expected, sizeof expected, format, &local);
    if (text == expected) return true;
  }
  return false;
}

// A results-file time stamp: its form, and the ctime text of a second of the window.
inline void expect_timestamp_line(const std::string& line, const time_window& w) {
  static const std::regex form(
      R"(\[(Sun|Mon|Tue|Wed|Thu|Fri|Sat) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 123][0-9] )"
      R"([012][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4}\])");
  EXPECT_TRUE(std::regex_match(line, form)) << line;
  EXPECT_TRUE(shows_local_time(line, "[%a %b %e %H:%M:%S %Y]", w)) << line;
}
