// Reads "velkor.ini": for each key in a fixed order the file is opened anew
// and searched for the first line "Key=value" that yields a value; the value
// is then checked against the key's range or allowed set, replaced with a
// warning where needed, listed and stored.
#include "io/config.h"

#include <cstring>

#include "app/mystuff.h"

namespace {

// A relative name, so each open looks in the current directory of that moment. The warning texts
// spell the name out themselves and have to be changed along with it.
constexpr const char* config_file_name = "velkor.ini";

// fgets buffer sizes: lines are read in pieces of at most 99 characters for
// an integer key and 249 for a string key.
constexpr int int_piece_buffer = 100;
constexpr int string_piece_buffer = 250;
// read_progress_text copies with strcpy, which checks no bound, so this assertion is what
// guarantees that the longest text plus its terminator stays inside either field.
static_assert(sizeof(stats_t::progress_header) >= string_piece_buffer &&
                  sizeof(stats_t::progress_format) >= string_piece_buffer,
              "a progress text of 249 characters must fit its field");

constexpr const char* default_progress_header =
    "Date   Time     Pct    ETA | Exponent    Bits | GHz-d/day    Sieve     Wait";
// Stored and listed as plain text, not used as a printf format here, so the percent sequences, the
// doubled one at the end included, reach the field unchanged.
constexpr const char* default_progress_format = "%d %T  %p %e | %M %l-%u |   %g  %s  %W%%";

// Written out rather than taken from the C library, so the result depends neither on the locale
// nor on the sign of char.
bool is_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The text behind "key=" when the line starts with exactly that, else nullptr.
char* value_after_key(char* line, const char* key) {
  const size_t n = std::strlen(key);
  // The comparison ends at a terminator, so a line shorter than the key fails before line[n] is
  // read. Testing for '=' right behind the key keeps "SievePrimes" from matching
  // "SievePrimesMin=5000", where line[n] is 'M'. A blank before the key or before the '=' also
  // prevents a match.
  if (std::strncmp(line, key, n) != 0 || line[n] != '=') return nullptr;
  return line + n + 1;
}

// Reads a number the way "%d" does: white space, an optional sign, digits up
// to the first non-digit. A value beyond int32 saturates to INT32_MIN or
// INT32_MAX, so that the key's range checks then replace it by a bound.
bool parse_int_value(const char* text, int32_t* value) {
  const char* p = text;
  while (is_white(*p)) ++p;
  bool negative = false;
  // At most one sign is consumed, so "+-5" fails at the digit test that follows.
  if (*p == '+' || *p == '-') negative = (*p++ == '-');
  if (!is_digit(*p)) return false;
  constexpr int64_t magnitude_cap = int64_t{1} << 31;  // |INT32_MIN|
  int64_t magnitude = 0;
  for (; is_digit(*p); ++p) {
    magnitude = magnitude * 10 + (*p - '0');
    // Capping after each digit keeps the next product near 2^31 * 10, far inside int64, however
    // long the digit string is. Once reached, the cap holds: "99999999999" ends at 2^31 and is
    // returned as 2147483647.
    if (magnitude > magnitude_cap) magnitude = magnitude_cap;
  }
  // The cap negated is exactly INT32_MIN, but as a positive number it is one too large for int32,
  // so only the positive side steps down by one.
  if (negative) {
    *value = static_cast<int32_t>(-magnitude);
  } else {
    *value = static_cast<int32_t>(magnitude == magnitude_cap ? magnitude_cap - 1 : magnitude);
  }
  // Whatever follows the digits is ignored, so "64 Mi" reads as 64.
  return true;
}

// An integer key; false when the file cannot be opened or holds no value.
bool read_key(const char* key, int32_t* value) {
  FILE* file = std::fopen(config_file_name, "r");
  // A missing file looks the same to the callers as a missing key, so each setting falls back by
  // itself and prints its own warning.
  if (file == nullptr) return false;
  // read_ini_int takes over the open file and closes it, so there must be no close here.
  return read_ini_int(key, value, file) == 0;
}

// A value outside lo..hi becomes the bound it crosses, with a warning.
int32_t clamp_with_warning(const char* key, int32_t value, int32_t lo, int32_t hi) {
  if (value > hi) {
    std::printf("WARNING: Read %s=%d from velkor.ini, using max value (%d)\n", key, value, hi);
    return hi;
  }
  if (value < lo) {
    std::printf("WARNING: Read %s=%d from velkor.ini, using min value (%d)\n", key, value, lo);
    return lo;
  }
  return value;
}

// A key with a default and a range lo..hi that clamps.
int32_t read_clamped(const char* key, int32_t default_value, int32_t lo, int32_t hi) {
  int32_t value;
  // On false, value was never assigned and must not be used. The default is returned without
  // passing the clamp, so it has to lie within lo..hi itself.
  if (!read_key(key, &value)) {
    std::printf("WARNING: Cannot read %s from velkor.ini, using default value (%d)\n", key, default_value);
    return default_value;
  }
  return clamp_with_warning(key, value, lo, hi);
}

// A switch with the allowed values 0..highest; anything else, or nothing,
// gives the default with the matching warning.
int32_t read_choice(const char* key, int32_t default_value, int32_t highest, const char* missing_warning,
                    const char* invalid_warning) {
  int32_t value;
  if (!read_key(key, &value)) {
    std::fputs(missing_warning, stdout);
    return default_value;
  }
  // An invalid value gives the default and not the nearest bound, unlike read_clamped:
  // StopAfterFactor=3 becomes 1, not 2. Callers may therefore use the result as an index up to
  // highest.
  if (value < 0 || value > highest) {
    std::fputs(invalid_warning, stdout);
    return default_value;
  }
  return value;
}

// A listing line: two blanks, the label padded to 26 characters, the value.
void list_text(const char* label, const char* value) { std::printf("  %-26s%s\n", label, value); }

void list_int(const char* label, int32_t value) { std::printf("  %-26s%d\n", label, value); }

void list_with_unit(const char* label, int32_t value, const char* unit) {
  std::printf("  %-26s%d%s\n", label, value, unit);
}

// Needs the SievePrimes value already clamped to 2000..200000: the fallback 2000 can then never
// exceed it, and the minimum stays at or below SievePrimes on every path.
int32_t read_sieve_primes_min(int32_t sieve_primes) {
  int32_t value;
  if (!read_key("SievePrimesMin", &value)) {
    std::printf("WARNING: Cannot read SievePrimesMin from velkor.ini, using min value (%d)\n", 2000);
    return 2000;
  }
  // A value too large also falls back to 2000 instead of being lowered to the bound it crosses:
  // with SievePrimes=25000, SievePrimesMin=30000 gives 2000.
  if (value < 2000 || value > 199999 || value > sieve_primes) {
    std::printf("WARNING: Read SievePrimesMin=%d from velkor.ini, using min value (%d)\n", value, 2000);
    return 2000;
  }
  return value;
}

// The counterpart of the minimum: the result is never below SievePrimes, because the fallback
// 200000 is also the highest value SievePrimes can have after its clamp.
int32_t read_sieve_primes_max(int32_t sieve_primes) {
  int32_t value;
  if (!read_key("SievePrimesMax", &value)) {
    std::printf("WARNING: Cannot read SievePrimesMax from velkor.ini, using max value (%d)\n", 200000);
    return 200000;
  }
  if (value < 2001 || value > 200000 || value < sieve_primes) {
    std::printf("WARNING: Read SievePrimesMax=%d from velkor.ini, using max value (%d)\n", value, 200000);
    return 200000;
  }
  return value;
}

// Follows the pattern of read_choice but is separate because its warning includes the rejected
// value.
int32_t read_sieve_on_gpu() {
  int32_t value;
  if (!read_key("SieveOnGPU", &value)) {
    std::fputs("WARNING: Cannot read SieveOnGPU from velkor.ini, enabled by default\n", stdout);
    return 1;
  }
  if (value != 0 && value != 1) {
    std::printf("WARNING: Read SieveOnGPU=%d from velkor.ini, enabled by default\n", value);
    return 1;
  }
  return value;
}

// In Ki bits: a multiple of 8 in 8..32 that divides the sieve size.
int32_t read_gpu_sieve_process_size(int32_t gpu_sieve_size_bits) {
  int32_t value;
  if (!read_key("GPUSieveProcessSize", &value)) {
    std::printf("WARNING: Cannot read GPUSieveProcessSize from velkor.ini, using default value (%d)\n", 16);
    return 16;
  }
  // Multiples of 8 skip the rounding, so 24 stays 24, while 20 and 30 both become 16. The value 0
  // skips it too and is raised to 8 by the clamp below.
  if (value % 8 != 0) {
    std::fputs("WARNING: GPUSieveProcessSize must be a multiple of 8\n", stdout);
    // Clearing the four low bits rounds down to a multiple of 16 (toward
    // minus infinity for negatives: -3 gives -16).
    value = static_cast<int32_t>(static_cast<uint32_t>(value) & ~uint32_t{15});
    // Values 1 to 15 other than 8 round down to 0, which is no usable size, so they become the
    // smallest allowed one.
    if (value == 0) value = 8;
    std::printf("         --> changed GPUSieveProcessSize to %d\n", value);
  }
  // Must come before the division below: it turns the negative results of the rounding into 8, so
  // the divisor cannot be zero, and value * 1024 cannot overflow.
  value = clamp_with_warning("GPUSieveProcessSize", value, 8, 32);
  // The sieve size is a whole number of Mi bits, so 8, 16 and 32 always divide it and only 24 can
  // fail. With 64 Mi bits, 65536 / 24 leaves a remainder and 16 is used; with 96 Mi bits, 98304 /
  // 24 = 4096 and 24 is kept. The replacement 16 needs no second test.
  if (gpu_sieve_size_bits % (value * 1024) != 0) {
    std::printf("WARNING: GPUSieveSize must be a multiple of GPUSieveProcessSize, using default value (%d)!\n", 16);
    value = 16;
  }
  return value;
}

void read_gpu_sieve_keys(mystuff_t* mystuff, bool list) {
  const int32_t primes = read_clamped("GPUSievePrimes", 82486, 0, 1075000);
  if (list) list_int("GPUSievePrimes", primes);
  // Stored as configured after the clamp. Rounding to an allowed number of whole rows is left to
  // adjust_gpu_sieve_primes.
  mystuff->gpu_sieve_primes = primes;

  const int32_t size = read_clamped("GPUSieveSize", 64, 4, 128);
  if (list) list_with_unit("GPUSieveSize", size, "Mi bits");
  // Converted from Mi bits to bits. The largest value, 128 * 1048576 = 134217728, fits int32. This
  // has to be stored before the process size is read, which is checked against it.
  mystuff->gpu_sieve_size = size * 1048576;

  const int32_t process_size = read_gpu_sieve_process_size(mystuff->gpu_sieve_size);
  if (list) list_with_unit("GPUSieveProcessSize", process_size, "Ki bits");
  mystuff->gpu_sieve_processing_size = process_size * 1024;
}

int32_t read_checkpoint_delay() {
  int32_t value;
  if (!read_key("CheckpointDelay", &value)) {
    std::fputs("WARNING: Cannot read CheckpointDelay from velkor.ini, set to 30s by default\n", stdout);
    return 30;
  }
  if (value > 900) {
    std::fputs("WARNING: Maximum value for CheckpointDelay is 900s\n", stdout);
    return 900;
  }
  // Zero is a valid delay here and passes unchanged; only negative values are raised to it.
  if (value < 0) {
    std::fputs("WARNING: Minimum value for CheckpointDelay is 0s\n", stdout);
    return 0;
  }
  return value;
}

// 0 turns the add-file checks off; otherwise 30..3600 seconds.
int32_t read_addfile_delay() {
  int32_t value;
  if (!read_key("WorkFileAddDelay", &value)) {
    std::fputs("WARNING: Cannot read WorkFileAddDelay from velkor.ini, set to 600s by default\n", stdout);
    return 600;
  }
  if (value > 3600) {
    std::fputs("WARNING: Maximum value for WorkFileAddDelay is 3600s\n", stdout);
    return 3600;
  }
  // Only an exact 0 switches the checks off. A negative value is treated as too small and becomes
  // 30, so -1 does not disable them.
  if (value != 0 && value < 30) {
    std::fputs("WARNING: Minimum value for WorkFileAddDelay is 30s\n", stdout);
    return 30;
  }
  return value;
}

// V5UserID, ComputerID: at most 49 characters; when missing the field stays
// empty, is listed as "(none)" and no warning is printed.
void read_id(const char* key, char* field, bool list) {
  char text[51];
  // With size 50 the reader stores at most 49 characters and a terminator, so field needs room for
  // 50 bytes. A longer ID is cut without a warning.
  if (read_ini_string(config_file_name, key, text, 50) == 0) {
    std::strcpy(field, text);
  } else {
    field[0] = '\0';
  }
  if (list) list_text(key, field[0] != '\0' ? field : "(none)");
}

// ProgressHeader, ProgressFormat: at most 249 characters into a 256-byte field,
// cleared first.
void read_progress_text(const char* key, char* field, const char* default_text, const char* missing_warning,
                        bool list) {
  // Here field is only a pointer, so the size comes from the progress_header member.
  // ProgressFormat is cleared with the same size, so its field must not be the smaller one.
  std::memset(field, 0, sizeof(stats_t::progress_header));
  char text[string_piece_buffer];
  if (read_ini_string(config_file_name, key, text, string_piece_buffer) == 0) {
    std::strcpy(field, text);
  } else {
    std::strcpy(field, default_text);
    std::fputs(missing_warning, stdout);
  }
  if (list) std::printf("  %-26s\"%s\"\n", key, field);
}

const char* enabled_text(int32_t value) { return value ? "enabled" : "disabled"; }
const char* yes_no_text(int32_t value) { return value ? "yes" : "no"; }

}  // namespace

int read_ini_int(const char* key, int32_t* value, FILE* file) {
  if (file == nullptr) return 1;
  char piece[int_piece_buffer];
  bool found = false;
  // Testing found first stops the loop before another piece is read. A matching line without a
  // number does not end the search: "NumStreams=abc" followed by "NumStreams=2" gives 2.
  while (!found && std::fgets(piece, sizeof piece, file) != nullptr) {
    const char* text = value_after_key(piece, key);
    // The value is written only when a number was parsed, so the caller's variable stays untouched
    // if the whole file holds none.
    found = text != nullptr && parse_int_value(text, value);
  }
  std::fclose(file);
  return found ? 0 : 1;
}

int read_ini_string(const char* file_name, const char* key, char* buffer, int size) {
  // Without this guard, a size of 0 would make size - 1 negative and the cast to size_t below
  // would turn it into a huge limit.
  if (size < 1) return 1;
  FILE* file = std::fopen(file_name, "r");
  if (file == nullptr) return 1;
  char piece[string_piece_buffer];
  bool found = false;
  // The key shares the piece with its text: "ProgressFormat=" takes 15 of the 249 characters,
  // leaving at most 234 for the value. The rest of a longer line is dropped, because the search
  // ends with the first non-empty value.
  while (!found && std::fgets(piece, sizeof piece, file) != nullptr) {
    char* text = value_after_key(piece, key);
    if (text == nullptr) continue;
    size_t length = std::strlen(text);
    // The line feed has to go first, since the carriage return of a CRLF line only becomes the
    // last character after that. Blanks at either end of the value are kept.
    if (length > 0 && text[length - 1] == '\n') text[--length] = '\0';
    if (length > 0 && text[length - 1] == '\r') text[--length] = '\0';
    if (length == 0) continue;  // an empty value counts as absent
    // Leaves one byte for the terminator: a 60-character text with size 50 keeps 49. Truncation
    // still counts as found.
    const size_t kept = length < static_cast<size_t>(size - 1) ? length : static_cast<size_t>(size - 1);
    std::memcpy(buffer, text, kept);
    buffer[kept] = '\0';
    found = true;
  }
  std::fclose(file);
  return found ? 0 : 1;
}

// The verbosity field must be set before the call, as it is only read here. Keys may stand in any
// order in the file, but the order of the reads matters: SievePrimes comes before its minimum and
// maximum.
int read_config(mystuff_t* mystuff) {
  const bool list = mystuff->verbosity >= 1;
  if (list) std::printf("\nRuntime options\n");

  const int32_t sieve_primes = read_clamped("SievePrimes", 25000, 2000, 200000);
  if (list) list_int("SievePrimes", sieve_primes);
  mystuff->sieve_primes = sieve_primes;

  const int32_t adjust = read_choice("SievePrimesAdjust", 1, 1,
                                     "WARNING: Cannot read SievePrimesAdjust from velkor.ini, using default value (1)\n",
                                     "WARNING: SievePrimesAdjust must be 0 or 1, using default value (1)\n");
  if (list) list_int("SievePrimesAdjust", adjust);
  mystuff->sieve_primes_adjust = adjust;

  const int32_t primes_min = read_sieve_primes_min(sieve_primes);
  if (list) list_int("SievePrimesMin", primes_min);
  mystuff->sieve_primes_min = primes_min;

  const int32_t primes_max = read_sieve_primes_max(sieve_primes);
  if (list) list_int("SievePrimesMax", primes_max);
  mystuff->sieve_primes_max = primes_max;

  const int32_t num_streams = read_clamped("NumStreams", 3, 1, NUM_STREAMS_MAX);
  if (list) list_int("NumStreams", num_streams);
  mystuff->num_streams = num_streams;

  const int32_t cpu_streams = read_clamped("CPUStreams", 3, 1, CPU_STREAMS_MAX);
  if (list) list_int("CPUStreams", cpu_streams);
  mystuff->cpu_streams = cpu_streams;

  const int32_t grid_size = read_clamped("GridSize", 3, 0, 3);
  if (list) list_int("GridSize", grid_size);
  // Doubles with each step of GridSize, from 131072 at 0 to 131072 * 8 = 1048576 at 3. The clamp
  // to 0..3 also keeps the shift count valid.
  mystuff->threads_per_grid_max = 131072 << grid_size;

  const int32_t sieve_on_gpu = read_sieve_on_gpu();
  if (sieve_on_gpu == 1 && mystuff->verbosity == 1) list_text("GPU Sieving", "enabled");
  mystuff->gpu_sieving = sieve_on_gpu;
  // Without the GPU sieve its three keys are not read and keep their start values.
  if (sieve_on_gpu == 1) read_gpu_sieve_keys(mystuff, list);

  const int32_t checkpoints = read_choice("Checkpoints", 1, 1,
                                          "WARNING: Cannot read Checkpoints from velkor.ini, enabled by default\n",
                                          "WARNING: Checkpoints must be 0 or 1, enabled by default\n");
  if (list) list_text("Checkpoints", enabled_text(checkpoints));
  mystuff->checkpoints = checkpoints;

  const int32_t checkpoint_delay = read_checkpoint_delay();
  if (list) list_with_unit("CheckpointDelay", checkpoint_delay, "s");
  mystuff->checkpoint_delay = checkpoint_delay;

  const int32_t addfile_delay = read_addfile_delay();
  if (list) {
    if (addfile_delay > 0) {
      list_with_unit("WorkFileAddDelay", addfile_delay, "s");
    } else {
      list_text("WorkFileAddDelay", "disabled");
    }
  }
  mystuff->addfile_delay = addfile_delay;

  const int32_t stages = read_choice("Stages", 1, 1, "WARNING: Cannot read Stages from velkor.ini, enabled by default\n",
                                     "WARNING: Stages must be 0 or 1, enabled by default\n");
  if (list) list_text("Stages", enabled_text(stages));
  mystuff->stages = stages;

  // Indexed directly by the setting, so it needs one entry for each value read_choice lets
  // through, here 0 to 2. Raising the highest allowed value requires a new entry.
  static const char* const stop_after_factor_text[] = {"disabled", "bitlevel", "class"};
  const int32_t stop_after_factor =
      read_choice("StopAfterFactor", 1, 2, "WARNING: Cannot read StopAfterFactor from velkor.ini, set to 1 by default\n",
                  "WARNING: StopAfterFactor must be 0, 1 or 2, set to 1 by default\n");
  if (list) list_text("StopAfterFactor", stop_after_factor_text[stop_after_factor]);
  mystuff->stop_after_factor = stop_after_factor;

  const int32_t print_mode =
      read_choice("PrintMode", 0, 1, "WARNING: Cannot read PrintMode from velkor.ini, set to 0 by default\n",
                  "WARNING: PrintMode must be 0 or 1, set to 0 by default\n");
  if (list) list_text("PrintMode", print_mode ? "compact" : "full");
  mystuff->print_mode = print_mode;

  read_id("V5UserID", mystuff->v5_user_id, list);
  read_id("ComputerID", mystuff->computer_id, list);

  // The two progress texts are listed from verbosity 2 on, one level later than the settings
  // around them.
  const bool list_progress = mystuff->verbosity >= 2;
  read_progress_text("ProgressHeader", mystuff->stats.progress_header, default_progress_header,
                     "WARNING, no ProgressHeader specified in velkor.ini, using default\n", list_progress);
  read_progress_text("ProgressFormat", mystuff->stats.progress_format, default_progress_format,
                     "WARNING, no ProgressFormat specified in velkor.ini, using default\n", list_progress);

  const int32_t allow_sleep =
      read_choice("AllowSleep", 0, 1, "WARNING: Cannot read AllowSleep from velkor.ini, set to 0 by default\n",
                  "WARNING: AllowSleep must be 0 or 1, set to 0 by default\n");
  if (list) list_text("AllowSleep", yes_no_text(allow_sleep));
  mystuff->allow_sleep = allow_sleep;

  const int32_t timestamp_in_results = read_choice(
      "TimeStampInResults", 0, 1, "WARNING: Cannot read TimeStampInResults from velkor.ini, set to 0 by default\n",
      "WARNING: TimeStampInResults must be 0 or 1, set to 0 by default\n");
  if (list) list_text("TimeStampInResults", yes_no_text(timestamp_in_results));
  mystuff->timestamp_in_results = timestamp_in_results;

  return 0;
}
