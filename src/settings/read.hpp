// Typed readers of single settings rows. Each key has one reader and its own rule for a missing
// row, a text that is not JSON or a value of the wrong type; every reader takes a connection whose
// Db lock the caller holds and never fails towards its caller.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/sqlite.hpp"
#include "settings/store.hpp"

namespace zoplin::settings {

// The stored text of a row, or nothing when the row is missing or cannot be read.
std::optional<std::string> stored_text(db::Conn& conn, const char* key);

inline constexpr std::uint64_t kDefaultTriggerDelaySec = 3;
// Far beyond any useful delay, and far inside what the timers' nanosecond durations can hold.
inline constexpr std::uint64_t kMaxTriggerDelaySec = 1'000'000;

// The delay in whole seconds from the stored text of trigger_delay_sec (nothing when it could
// not be read): trimmed of white space, then of double quotes, read as a decimal number and
// truncated; unreadable, negative or non-finite text gives 3, huge values stop at the maximum.
std::uint64_t trigger_delay_from(const std::optional<std::string>& stored);
// The same, read from the row.
std::uint64_t trigger_delay_sec(db::Conn& conn);

// On when the row cannot be read, else exactly when its text, trimmed of white space (quotes
// stay), is true.
bool blocked_alerts_enabled(db::Conn& conn);

// The text trimmed of white space, then of double quotes; "" when the row is missing.
std::string overlay_position(db::Conn& conn);
std::string overlay_display(db::Conn& conn);

// `gen_model` when it is a JSON string (also an empty one), else the default model.
std::string gen_model(const SettingsMap& map);

// The string items of `news_categories` when it is an array (other items are skipped), else none.
std::vector<std::string> news_categories(const SettingsMap& map);

}  // namespace zoplin::settings
