// Command-line options. Numbers are base-10 words read like the standard
// conversions of a 32-bit C library: blanks and a sign may lead, nothing may
// follow, the value must fit 32 bits; an empty word reads as 0.
#include "app/command_line.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "io/assignment_check.h"
#include "io/timer.h"

namespace {

// Reads the digits of word (after blanks and a sign). Fails when something
// follows the number or the magnitude exceeds max_magnitude.
bool parse_number(const char* word, uint64_t max_magnitude, bool* negative, uint64_t* magnitude) {
  // The scan has to end exactly at the terminating zero, so p is kept after the loop to detect
  // trailing characters.
  const char* p = word;
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  *negative = false;
  // At most one sign is consumed. A second one, as in "--5", leaves no digits and the word is
  // refused.
  if (*p == '+' || *p == '-') *negative = (*p++ == '-');
  const char* digits = p;
  uint64_t value = 0;
  bool too_big = false;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + static_cast<uint64_t>(*p - '0');
    // With the 32-bit limit the clamped value is 4294967296, so the next step yields at most
    // 42949672969, far inside 64 bits. Scanning goes on after the clamp so that p still reaches
    // the end of the digits.
    if (value > max_magnitude) {
      too_big = true;
      value = max_magnitude + 1;  // keeps the loop free of overflow
    }
  }
  *magnitude = value;
  // Blanks alone or a bare sign fail here, because the word is not empty although no digit was
  // read.
  if (p == digits) return *word == '\0';  // no conversion: only the empty word reads as 0
  return *p == '\0' && !too_big;
}

bool parse_int32(const char* word, int32_t* out) {
  bool negative;
  uint64_t magnitude;
  // The limit is 2^31, one more than the largest positive value, so that "-2147483648" can pass;
  // the next check refuses the same magnitude without a minus sign.
  if (!parse_number(word, 2147483648u, &negative, &magnitude)) return false;
  if (!negative && magnitude > 2147483647u) return false;
  *out = negative ? static_cast<int32_t>(-static_cast<int64_t>(magnitude)) : static_cast<int32_t>(magnitude);
  return true;
}

// An unsigned 32-bit conversion negates a minus-signed value modulo 2^32.
bool parse_uint32(const char* word, uint32_t* out) {
  bool negative;
  uint64_t magnitude;
  // Accepts "-1" as 4294967295 and "-4294967295" as 1; *out is written only after a successful
  // parse.
  if (!parse_number(word, 0xFFFFFFFFu, &negative, &magnitude)) return false;
  const uint32_t value = static_cast<uint32_t>(magnitude);
  *out = negative ? 0u - value : value;
  return true;
}

}  // namespace

void print_usage(const char* program_name) {
  std::printf("velkor v%s, trial factoring of %s numbers\n", PROGRAM_VERSION,
#ifdef WAGSTAFF
              "Wagstaff"
#else
              "Mersenne"
#endif
  );
  std::printf("Copyright (C) the velkor developers.\n");
  std::printf("This program comes with ABSOLUTELY NO WARRANTY; it is distributed in the\n");
  std::printf("hope that it is useful, as it stands.\n\n\n");
  std::printf("Usage: %s [options]\n", program_name);
  std::printf("  -h                     display this help and exit\n");
  std::printf("  -d <device number>     specify the device number used by this program\n");
  // The prefix is M or W depending on the build, as in the other messages that show an exponent.
  std::printf("  -tf <exp> <min> <max>  trial factor %s<exp> from 2^<min> to 2^<max> and exit\n", number_prefix);
  std::printf("                         instead of parsing the worktodo file\n");
  std::printf("  -st                    run builtin selftest and exit\n");
  std::printf("  -st2                   same as -st but extended range for k_min/m_max\n");
  std::printf("  -v <number>            set verbosity (min = 0, default = 1, more = 2, max/debug = 3)\n");
  std::printf("\n");
  std::printf("options for debuging purposes\n");
  std::printf("  --timertest            run test of timer functions and exit\n");
  std::printf("  --sleeptest            run test of sleep functions and exit\n");
}

// Options take effect while they are read, so those to the left of a failing word have already
// changed mystuff and options when 1 is returned.
int parse_command_line(int argc, char** argv, mystuff_t* mystuff, command_line* options) {
  for (int i = 1; i < argc; ++i) {
    const char* word = argv[i];
    if (!std::strcmp(word, "-h")) {
      print_usage(argv[0]);
      return 0;
    } else if (!std::strcmp(word, "-d")) {
      // The bound is tested before ++i below reads the value. That next word is taken as the value
      // even if it looks like an option, so "-d -v" ends in the parse error.
      if (i + 1 >= argc) {
        std::printf("ERROR: no device number specified for option \"-d\"\n");
        return 1;
      }
      if (!parse_int32(argv[++i], &options->device)) {
        std::printf("ERROR: can't parse <device number> for option \"-d\"\n");
        return 1;
      }
    } else if (!std::strcmp(word, "-tf")) {
      // Three more words must exist: with "-tf" at index 1, argc has to be at least 5.
      if (i + 3 >= argc) {
        std::printf("ERROR: missing parameters for option \"-tf\"\n");
        return 1;
      }
      if (!parse_uint32(argv[i + 1], &options->tf_exponent)) {
        std::printf("ERROR: can't parse parameter <exp> for option \"-tf\"\n");
        return 1;
      }
      if (!parse_int32(argv[i + 2], &options->tf_bit_min)) {
        std::printf("ERROR: can't parse parameter <min> for option \"-tf\"\n");
        return 1;
      }
      if (!parse_int32(argv[i + 3], &options->tf_bit_max)) {
        std::printf("ERROR: can't parse parameter <max> for option \"-tf\"\n");
        return 1;
      }
      // Skips the three parameters so that the loop does not take them for options.
      i += 3;
      // The check gets the verbosity known so far, so a "-v" placed after "-tf" does not affect
      // its messages.
      if (!valid_assignment(options->tf_exponent, options->tf_bit_min, options->tf_bit_max, mystuff->verbosity)) {
        return 1;
      }
      options->use_worktodo = 0;
    } else if (!std::strcmp(word, "-st")) {
      // Only records the request and goes on parsing; a later "-st" or "-st2" replaces the type
      // set here.
      mystuff->mode = MODE_SELFTEST_FULL;
      mystuff->selftest_type = 1;
    } else if (!std::strcmp(word, "-st2")) {
      mystuff->mode = MODE_SELFTEST_FULL;
      mystuff->selftest_type = 2;
    } else if (!std::strcmp(word, "--timertest")) {
      // Runs in the middle of parsing, so words further right are not looked at.
      timer_test();
      return 0;
    } else if (!std::strcmp(word, "--sleeptest")) {
      sleep_test();
      return 0;
    } else if (!std::strcmp(word, "-v")) {
      if (i + 1 >= argc) {
        std::printf("ERROR: no verbosity level specified for option \"-v\"\n");
        return 1;
      }
      int32_t level;
      if (!parse_int32(argv[++i], &level)) {
        std::printf("ERROR: can't parse verbosity level for option \"-v\"\n");
        return 1;
      }
      // A level out of range is clamped with a warning instead of ending the program: 7 becomes 3
      // and -2 becomes 0. Text that is no number is still an error.
      if (level > 3) {
        std::printf("WARNING: maximum verbosity level is 3\n");
        level = 3;
      } else if (level < 0) {
        std::printf("WARNING: minumum verbosity level is 0\n");
        level = 0;
      }
      mystuff->verbosity = level;
    }
    // Any other word is skipped without a message.
  }
  // This value is -1, distinct from the exit codes 0 and 1 returned above.
  return COMMAND_LINE_GO_ON;
}
