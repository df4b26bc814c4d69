// Failure injection of the host backend, for tests of the program's failure
// paths: the n-th stream creation, device or pinned allocation, worker thread
// or worker shared buffer fails as if the system had refused it. Off unless
// VELKOR_HOST_FAIL is set in the environment, for example "alloc:3" or
// "stream:2,alloc:7" (points: stream, alloc, worker-thread, worker-buffer;
// counting starts at 1 with the process); each named call fails once.
#pragma once

enum class host_fault { stream, alloc, worker_thread, worker_buffer };

// Counts one call at the point; true when this call is the one to fail.
bool host_fault_due(host_fault point);

// For unit tests: the nth call from now at the point fails (0: none).
void host_fault_arm(host_fault point, unsigned nth);
