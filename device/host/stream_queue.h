// Streams of the host backend: each is an in-order queue of tasks run by a
// dispatcher thread of its own, which sleeps while the queue is empty. Work
// for the default stream (nullptr) runs at once on the caller's thread after
// every stream has drained, which orders it after all earlier and before all
// later work.
#pragma once

#include <functional>

#include "device/runtime.h"

// nullptr when the stream's dispatcher or its record could not be had.
dev_stream_t host_stream_create();
void host_stream_destroy(dev_stream_t stream);  // waits for its queue first
bool host_stream_is_known(dev_stream_t stream);
bool host_stream_idle(dev_stream_t stream);
// false when the task could not be queued for want of memory.
bool host_stream_enqueue(dev_stream_t stream, std::function<void()> task);
void host_streams_drain();  // waits until every stream is idle
