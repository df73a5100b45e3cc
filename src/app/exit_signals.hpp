// The process's end on SIGINT or SIGTERM: the signals are blocked in every thread and taken by
// the main thread with sigwait, so no handler runs at an arbitrary point of another thread.
#pragma once

namespace zoplin::app::exit_signals {

// Blocks SIGINT and SIGTERM in the calling thread; threads started later inherit the mask. Call
// first in main, before any thread exists.
void block();

// Waits on the calling thread until SIGINT or SIGTERM arrives; returns its number.
int wait();

}  // namespace zoplin::app::exit_signals
