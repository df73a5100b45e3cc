// Waiting for a child process that a test started, with a time-out.
#pragma once

#include <sys/types.h>

#include <chrono>

namespace zoplin::test {

// The exit status (128 + the signal for one that ended by a signal), or -1 (and the process
// killed) when it has not ended within `timeout`.
int wait_exit(pid_t pid, std::chrono::milliseconds timeout);

}  // namespace zoplin::test
