// The three identifier counters.
#include "util/ids.hpp"

#include <atomic>

#include <fmt/format.h>

#include "util/time.hpp"

namespace zoplin::util::ids {
namespace {

// Builds identifiers from the clock's time and a counter. The atomic fetch_add gives concurrent
// calls different numbers, so two ids of one family made in the same nanosecond still differ. The
// counters start again at zero with each process.
std::atomic<unsigned long long> wait_counter{0};
std::atomic<unsigned long long> event_counter{0};
std::atomic<unsigned long long> buffer_counter{0};

std::string make(std::atomic<unsigned long long>& counter, const util::Clock& clock) {
  unsigned long long n = counter.fetch_add(1);
  // A time of 255 ns and a count of 10 give "ff-a".
  return fmt::format("{:x}-{:x}", util::unix_nanos(clock.now()), n);
}

}  // namespace

std::string next_wait_id(const util::Clock& clock) { return "wait-" + make(wait_counter, clock); }
std::string next_event_id(const util::Clock& clock) { return "evt-" + make(event_counter, clock); }
std::string next_buffer_id(const util::Clock& clock) { return make(buffer_counter, clock); }

}  // namespace zoplin::util::ids
