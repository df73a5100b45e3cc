// The default rows of the settings table.
#pragma once

#include <array>
#include <string_view>

#include "db/sqlite.hpp"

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

}  // namespace zoplin::db::settings_defaults
