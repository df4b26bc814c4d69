// The stop-signal handler. A POSIX signal runs on whichever thread it
// interrupts, perhaps inside printf or malloc, so the handler keeps to
// async-signal-safe means: one lock-free atomic addition, write(2) and _exit.
#include "app/stop_signals.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "app/mystuff.h"

namespace {

// Written once before the handler is installed, only read by it afterwards.
mystuff_t* stop_target = nullptr;

// Writes the whole text to standard output, resuming after partial writes
// and interruptions.
void write_text(const char* text) {
  size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t n = write(STDOUT_FILENO, text, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace

void stop_signal_handler(int signal_number) {
  const int saved_errno = errno;
  // Compact progress lines end with a carriage return only.
  if (stop_target->print_mode == 1) write_text("\n");
  const int32_t count = stop_target->quit.fetch_add(1) + 1;
  if (count > 1) {
    write_text("velkor will exit NOW!\n");
    _exit(1);
  }
  if (signal_number == SIGINT) write_text("received signal \"SIGINT\"\n");
  if (signal_number == SIGTERM) write_text("received signal \"SIGTERM\"\n");
  write_text("velkor will exit once the current class is finished.\n");
  write_text("press ^C again to exit immediately\n");
  errno = saved_errno;
}

void install_stop_signal_handler(mystuff_t* mystuff) {
  stop_target = mystuff;
  // sigaction keeps the handler installed for later signals (no reset to the
  // default action), and SA_RESTART resumes the calls a signal interrupts.
  // Both signals are held back while the handler runs, so that its lines
  // never interleave with another signal's.
  struct sigaction action {};
  action.sa_handler = stop_signal_handler;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGTERM);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}
