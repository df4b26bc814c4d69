// The progress line: the header when due, then ProgressFormat expanded
// placeholder by placeholder into a fixed buffer that is printed in pieces
// whenever it holds more than 200 characters, so no line ever allocates.
#include "io/progress_line.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "app/mystuff.h"

namespace {

// A format holds at most 249 characters. No placeholder adds more than 50
// characters (an ID; a number that long is cut there), so a buffer printed
// once above 200 characters always has room for the next piece and the line end.
constexpr int format_limit = 250;
constexpr size_t print_above = 200;
constexpr size_t line_size = 256;
constexpr size_t piece_size = 51;
static_assert(print_above + (piece_size - 1) + 1 <= line_size, "a placeholder and the line end must fit after a partial line");
constexpr int32_t lines_per_header = 20;

struct line_buffer {
  char text[line_size];
  size_t length;
};

void print_and_empty(line_buffer* line) {
  std::fwrite(line->text, 1, line->length, stdout);
  line->length = 0;
}

void append(line_buffer* line, const char* text) {
  const size_t n = std::strlen(text);
  std::memcpy(line->text + line->length, text, n);
  line->length += n;
}

// The local time, read at the first %d or %T of a line and kept for the rest.
struct line_clock {
  bool read;
  std::tm local;
};

const std::tm& local_time(line_clock* clock) {
  if (!clock->read) {
    const std::time_t now = std::time(nullptr);
    if (localtime_r(&now, &clock->local) == nullptr) clock->local = std::tm{};
    clock->read = true;
  }
  return clock->local;
}

// strftime text, or nothing when it would exceed limit characters.
void put_time(char* piece, size_t limit, const char* format, const std::tm& time) {
  if (std::strftime(piece, limit + 1, format, &time) == 0) piece[0] = '\0';
}

bool on_gpu_sieve(const stats_t& stats) { return stats.cpu_wait == -2.0f; }

void put_class_time(char* piece, uint64_t class_time_ms) {
  const double seconds = static_cast<double>(class_time_ms) * 0.001;
  const char* format = class_time_ms < 100000 ? "%6.3f" : class_time_ms < 1000000 ? "%6.2f"
                       : class_time_ms < 10000000 ? "%6.1f" : "%6.0f";
  std::snprintf(piece, piece_size, format, seconds);
}

// Time to the end of the stage if every remaining class takes as long as the
// one just finished, to the nearest second.
void put_eta(char* piece, const mystuff_t* mystuff) {
  const stats_t& stats = mystuff->stats;
  if (mystuff->mode != MODE_NORMAL || stats.class_time <= 250) {
    std::snprintf(piece, piece_size, "  n.a.");
    return;
  }
  const uint64_t classes_left = static_cast<uint64_t>(NUM_CLASSES_TESTED - stats.class_counter);
  const unsigned long long s = (classes_left * stats.class_time + 500) / 1000;
  if (s < 3600) {
    std::snprintf(piece, piece_size, "%2llum%02llus", s / 60, s % 60);
  } else if (s < 86400) {
    std::snprintf(piece, piece_size, "%2lluh%02llum", s / 3600, (s / 60) % 60);
  } else {
    std::snprintf(piece, piece_size, "%2llud%02lluh", s / 86400, (s / 3600) % 24);
  }
}

// Candidates of the class: those handed to the kernel (CPU sieve) or the sieve
// positions its thread blocks covered (GPU sieve).
double class_candidates(const mystuff_t* mystuff) {
  const stats_t& stats = mystuff->stats;
  const int32_t per_grid = on_gpu_sieve(stats) ? mystuff->gpu_sieve_processing_size : mystuff->threads_per_grid;
  return static_cast<double>(stats.grid_count) * per_grid;
}

void put_candidates(char* piece, const mystuff_t* mystuff) {
  const stats_t& stats = mystuff->stats;
  bool millions;
  if (on_gpu_sieve(stats)) {
    millions = stats.grid_count < 1000000000 / mystuff->gpu_sieve_processing_size + 1;
  } else {
    millions = static_cast<uint64_t>(mystuff->threads_per_grid) * static_cast<uint64_t>(stats.grid_count) < 1000000000;
  }
  const double count = class_candidates(mystuff);
  if (millions) {
    std::snprintf(piece, piece_size, "%6.2fM", count * 1e-6);
  } else {
    std::snprintf(piece, piece_size, "%6.2fG", count * 1e-9);
  }
}

// The switch to one decimal compares with 999.99 in single precision
// (999.98999...), so a rate of exactly 999.99 already prints as 1000.0.
void put_rate(char* piece, const mystuff_t* mystuff) {
  const double rate = class_candidates(mystuff) / (static_cast<double>(mystuff->stats.class_time) * 1000.0);
  std::snprintf(piece, piece_size, rate > 999.99f ? "%6.1f" : "%6.2f", rate);
}

// The text of placeholder %letter; a letter that names none gives the two
// characters unchanged.
void put_placeholder(char* piece, char letter, const mystuff_t* mystuff, line_clock* clock) {
  const stats_t& stats = mystuff->stats;
  switch (letter) {
    case 'C': std::snprintf(piece, piece_size, "%4d", stats.class_number); break;
    case 'c': std::snprintf(piece, piece_size, "%3d", stats.class_counter); break;
    case 'p':
      std::snprintf(piece, piece_size, "%5.1f", (stats.class_counter * 100) / static_cast<double>(NUM_CLASSES_TESTED));
      break;
    case 'g':
      if (mystuff->mode == MODE_NORMAL) {
        const double per_day =
            stats.ghzdays * 86400000.0 / (static_cast<double>(stats.class_time) * NUM_CLASSES_TESTED);
        std::snprintf(piece, piece_size, "%7.2f", per_day);
      } else {
        std::snprintf(piece, piece_size, "   n.a.");
      }
      break;
    case 't': put_class_time(piece, stats.class_time); break;
    case 'e': put_eta(piece, mystuff); break;
    case 'n': put_candidates(piece, mystuff); break;
    case 'r': put_rate(piece, mystuff); break;
    case 's':
      std::snprintf(piece, piece_size, "%7d",
                    on_gpu_sieve(stats) ? mystuff->gpu_sieve_primes - 1 : mystuff->sieve_primes);
      break;
    case 'w': std::snprintf(piece, piece_size, "(n.a.)"); break;
    case 'W':
      if (stats.cpu_wait >= 0.0f) {
        std::snprintf(piece, piece_size, "%6.2f", stats.cpu_wait);
      } else {
        std::snprintf(piece, piece_size, "  n.a.");
      }
      break;
    case 'd': put_time(piece, 6, "%b %d", local_time(clock)); break;
    case 'T': put_time(piece, 5, "%H:%M", local_time(clock)); break;
    case 'U': std::snprintf(piece, piece_size, "%.50s", mystuff->v5_user_id); break;
    case 'H': std::snprintf(piece, piece_size, "%.50s", mystuff->computer_id); break;
    case 'M': std::snprintf(piece, piece_size, "%-10u", mystuff->exponent); break;
    case 'l': std::snprintf(piece, piece_size, "%2d", mystuff->bit_min); break;
    case 'u': std::snprintf(piece, piece_size, "%2d", mystuff->bit_max_stage); break;
    case '%': std::snprintf(piece, piece_size, "%%"); break;
    default: std::snprintf(piece, piece_size, "%%%c", letter); break;
  }
}

const char* line_end(const mystuff_t* mystuff) {
  const bool compact = mystuff->print_mode == 1;
  if (mystuff->mode == MODE_NORMAL) return compact ? "\r" : "\n";
  return compact ? "" : "\n";  // the full self-test
}

}  // namespace

void print_status_line(mystuff_t* mystuff) {
  if (mystuff->mode == MODE_SELFTEST_SHORT) return;
  stats_t& stats = mystuff->stats;
  if (stats.output_counter == 0) {
    std::printf("%.*s\n", static_cast<int>(sizeof stats.progress_header - 1), stats.progress_header);
    stats.output_counter = lines_per_header;
  }
  if (mystuff->print_mode == 0) stats.output_counter--;

  line_buffer line;
  line.length = 0;
  line_clock clock{};
  const char* format = stats.progress_format;
  for (int i = 0; i < format_limit && format[i] != '\0'; ++i) {
    char piece[piece_size];
    if (format[i] != '%') {
      piece[0] = format[i];
      piece[1] = '\0';
    } else if (i + 1 < format_limit && format[i + 1] != '\0') {
      put_placeholder(piece, format[++i], mystuff, &clock);
    } else {
      // A '%' that ends the text stands for itself.
      std::snprintf(piece, piece_size, "%%");
    }
    append(&line, piece);
    if (line.length > print_above) print_and_empty(&line);
  }
  append(&line, line_end(mystuff));
  print_and_empty(&line);
}
