// Factor words of the 71-bit kernel hold 24 bits, those of all others 32.
#include "engine/class_factors.h"

#include "app/mystuff.h"
#include "engine/int_conversions.h"
#include "io/factor_lines.h"

void print_class_factors(mystuff_t* mystuff, uint32_t count, int word_bits) {
  for (uint32_t i = 0; i < count && i < RES_MAX_FACTORS; ++i) {
    const uint32_t* words = mystuff->h_RES + 1 + 3 * i;
    const int192 factor = word_bits == 24 ? res24_to_int192(words[0], words[1], words[2])
                                          : res32_to_int192(words[0], words[1], words[2]);
    char text[60];  // any 192-bit value
    int192_to_decimal(text, factor);
    print_factor(mystuff, static_cast<int32_t>(i), text);
  }
  if (count >= RES_MAX_FACTORS) print_factor(mystuff, static_cast<int32_t>(count), nullptr);
}
