// A stand-in for a running program around the stop-signal handler: installs
// it (unless the first word is "none"), with PrintMode from the first word
// ("full" or "compact"), says "ready", waits until its input closes, then
// prints the stop counter and exits with code 0.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "app/mystuff.h"
#include "app/stop_signals.h"

int main(int argc, char** argv) {
  const char* mode = argc > 1 ? argv[1] : "full";
  auto record = std::make_unique<mystuff_t>();
  record->print_mode = std::strcmp(mode, "compact") == 0 ? 1 : 0;
  if (std::strcmp(mode, "none") != 0) install_stop_signal_handler(record.get());
  std::printf("ready\n");
  std::fflush(stdout);
  char byte;
  while (read(STDIN_FILENO, &byte, 1) > 0) {
  }
  std::printf("quit=%d\n", record->quit.load());
  return 0;
}
