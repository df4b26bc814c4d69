// The progress line printed after every class, in the configured format,
// under its header.
#pragma once

struct mystuff_t;

// Prints the header when due and the progress line of the class just finished.
void print_status_line(mystuff_t* mystuff);
