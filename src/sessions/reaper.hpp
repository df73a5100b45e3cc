// Closing waits whose agent turn never sent its stop, in the store.
#pragma once

#include <chrono>

#include "db/sqlite.hpp"
#include "util/clock.hpp"

namespace zoplin::sessions {

// Past this age an open wait counts as abandoned: its agent turn will never send its stop.
inline constexpr std::chrono::seconds kStaleWaitAge{1800};

// Open waits (no outcome, no end) started more than 30 minutes ago become `abandoned`.
void reap_stale_waits(db::Conn& conn, const util::Clock& clock = util::system_clock());

}  // namespace zoplin::sessions
