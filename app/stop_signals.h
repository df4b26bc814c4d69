// Stop requests from the console: the first SIGINT or SIGTERM asks the run to
// stop after the current class, a second one ends the process at once.
#pragma once

struct mystuff_t;

// Remembers mystuff and installs stop_signal_handler for SIGINT and SIGTERM.
void install_stop_signal_handler(mystuff_t* mystuff);

// Raises mystuff->quit; prints the stop lines on the first signal, ends the
// process with exit code 1 on any later one.
void stop_signal_handler(int signal_number);
