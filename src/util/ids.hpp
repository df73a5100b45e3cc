// Identifiers of recorded rows: lower-case hex nanoseconds since the epoch, a dash and the hex
// value of a process-wide counter (taken before its increment). Three counters serve three
// families.
#pragma once

#include <string>

#include "util/clock.hpp"

namespace zoplin::util::ids {

// "wait-…" for waits.
std::string next_wait_id(const util::Clock& clock = util::system_clock());
// "evt-…" for card events and saved links.
std::string next_event_id(const util::Clock& clock = util::system_clock());
// The bare identifier for buffer events; generated and news cards prefix it with their kind.
std::string next_buffer_id(const util::Clock& clock = util::system_clock());

}  // namespace zoplin::util::ids
