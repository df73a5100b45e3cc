// The delayed trigger: how long a wait lasts before it asks for the overlay, and the decision it
// then makes (do-not-disturb, a wait already ended, a busy overlay, else a card for the wait).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "context/app.hpp"
#include "db/sqlite.hpp"

namespace zoplin::sessions {

inline constexpr std::uint64_t kDefaultTriggerDelaySec = 3;
// Far beyond any useful delay, and far inside what the timers' nanosecond durations can hold.
inline constexpr std::uint64_t kMaxTriggerDelaySec = 1'000'000;

// The delay in whole seconds from the stored text of trigger_delay_sec (nothing when it could
// not be read): trimmed of white space, then of double quotes, read as a decimal number and
// truncated; unreadable, negative or non-finite text gives 3, huge values stop at the maximum.
std::uint64_t trigger_delay_from(const std::optional<std::string>& stored);
// The same, read from the settings under the caller's database lock.
std::uint64_t read_trigger_delay(db::Conn& conn);

// The trigger's decision for the session's open wait. Runs on a runtime thread when the delay has
// passed, with no lock held.
void fire_trigger(App& app, const std::string& session_id);

}  // namespace zoplin::sessions
