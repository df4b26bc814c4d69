// Checkpoint files "<prefix><exponent>.ckp": one line naming the stage, the
// last finished class and the factors so far, protected by a CRC-32. A file
// is accepted only when it is exactly the line this build would write.
#pragma once

#include <cstdint>

// CRC-32 with polynomial 04C11DB7, most significant bit first, initial value
// 0, no final XOR, of the first length bytes of text (0 for length <= 0).
uint32_t checkpoint_checksum(const char* text, int32_t length);

// Replaces the checkpoint file of the exponent with the line for this state.
// The line goes to a temporary file that is flushed to disk and renamed over
// the old one, so a crash leaves either the old or the new file whole. Warns
// when it cannot.
void checkpoint_write(uint32_t exponent, int32_t bit_min, int32_t bit_max, int32_t last_class, int32_t factors);

// 1 when the exponent's checkpoint file is valid for the stage bit_min to
// bit_max, with its last finished class and factor count in the outputs;
// otherwise 0 with -1 and 0. A file that exists but is rejected is reported.
int checkpoint_read(uint32_t exponent, int32_t bit_min, int32_t bit_max, int32_t* last_class, int32_t* factors);

// Removes the exponent's checkpoint file; warns unless it did not exist.
void checkpoint_delete(uint32_t exponent);
