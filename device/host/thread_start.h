// Starting a backend thread without letting the system's refusal escape as
// an exception: the runtime reports it as an error code instead.
#pragma once

#include <exception>
#include <thread>
#include <utility>

// Starts fn on *thread; false when the system refuses.
template <class F>
bool host_start_thread(std::thread* thread, F&& fn) {
  try {
    *thread = std::thread(std::forward<F>(fn));
    return true;
  } catch (const std::exception&) {  // std::system_error, or std::bad_alloc for its state
    return false;
  }
}
