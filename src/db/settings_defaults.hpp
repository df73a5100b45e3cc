// The default rows of the settings table and the device identifier stored beside them.
#pragma once

#include <array>
#include <filesystem>
#include <string_view>
#include <vector>

#include "db/sqlite.hpp"
#include "util/clock.hpp"

namespace zoplin::db::settings_defaults {

struct DefaultRow {
  std::string_view key;
  std::string_view value;  // JSON text
};

// Inserted in this order at every start; existing rows are never overwritten.
inline constexpr std::array<DefaultRow, 24> kDefaults{{
    {"trigger_delay_sec", "3"},
    {"blocked_alerts_enabled", "true"},
    {"dnd_until", "null"},
    {"dnd_mode", "\"\""},
    {"disabled_decks", "[]"},
    {"overlay_position", "\"bottom_right\""},
    {"overlay_display", "\"main\""},
    {"onboarding_done", "false"},
    {"launch_at_login", "false"},
    {"auto_update_enabled", "true"},
    {"theme", "\"dark\""},
    {"app_language", "\"english\""},
    {"domain_enabled", "true"},
    {"lang_enabled", "true"},
    {"domain_topics", "[\"ai_ml\",\"software_engineering\"]"},
    {"domain_levels", "{}"},
    {"learning_language", "\"english\""},
    {"learning_level", "\"intermediate\""},
    {"news_enabled", "true"},
    {"news_categories", "[\"ai_dev\",\"tech\"]"},
    {"news_generate_at", "\"07:00\""},
    {"enabled_sources", "[\"claude_code\"]"},
    {"gen_model", "\"google/gemini-2.5-flash-lite\""},
    {"news_model", "\"perplexity/sonar-pro\""},
}};

// Inserts the missing default rows, then `device_id`; returns the first SQLite error.
Result<void> seed_defaults(Conn& conn);

// The device identifier: a keyed hash of the machine id (/etc/machine-id, else
// /var/lib/dbus/machine-id) formatted as an upper-case UUID, so the raw machine id never leaves
// the process; "fallback-<hex nanoseconds>" when neither file holds an id. Never fails.
std::string hardware_uuid(const util::Clock& clock = util::system_clock());

// The same, reading the machine id from the first of `sources` that holds one.
std::string hardware_uuid_from(const std::vector<std::filesystem::path>& sources,
                               const util::Clock& clock);

}  // namespace zoplin::db::settings_defaults
