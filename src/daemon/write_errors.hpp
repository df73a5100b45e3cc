// Failed writes of the agents' events (a full disk, a broken database): the hook's answer does not
// change, so each failure is logged, at most one line a minute, and shown as the daemon's error in
// the health view until a write succeeds again.
#pragma once

#include <chrono>
#include <string_view>

#include "util/result.hpp"

namespace zoplin::daemon {

inline constexpr std::chrono::seconds kWriteErrorLogInterval{60};

// Records the outcome of one write of `what` ("wait start", "wait end", …). A failure logs
// "[zoplin] daemon could not store {what}: {error}" on standard error (with the number of
// failures not logged since the last line) unless a line went out within the interval, and
// becomes the daemon error; a success clears a daemon error that a failed write put there.
void note_write(const Result<void>& outcome, std::string_view what);

// Forgets the rate limit's last line and count and clears the daemon error a failed write set, so
// that a test sees the first failure of its own run logged.
void reset_write_errors();

}  // namespace zoplin::daemon
