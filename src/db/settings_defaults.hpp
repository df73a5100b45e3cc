// The default rows of the settings table.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "db/sqlite.hpp"
#include "settings/keys.hpp"

namespace zoplin::db::settings_defaults {

namespace keys = settings::keys;

// The JSON text of a name known when the program is built: the name between double quotes (the
// names given here need no escapes).
template <std::size_t N>
struct JsonName {
  std::array<char, N + 2> text{};
  constexpr explicit JsonName(const char (&name)[N]) {
    text[0] = '"';
    for (std::size_t i = 0; i + 1 < N; ++i) text[i + 1] = name[i];
    text[N] = '"';
  }
  constexpr std::string_view view() const { return {text.data(), N + 1}; }
};
inline constexpr JsonName kDefaultGenModelJson{keys::kDefaultGenModel};
inline constexpr JsonName kDefaultNewsModelJson{keys::kDefaultNewsModel};

struct DefaultRow {
  std::string_view key;
  std::string_view value;  // JSON text
};

// Inserted in this order at every start; existing rows are never overwritten.
inline constexpr std::array<DefaultRow, 24> kDefaults{{
    {keys::trigger_delay_sec, "3"},
    {keys::blocked_alerts_enabled, "true"},
    {keys::dnd_until, "null"},
    {keys::dnd_mode, "\"\""},
    {keys::disabled_decks, "[]"},
    {keys::overlay_position, "\"bottom_right\""},
    {keys::overlay_display, "\"main\""},
    {keys::onboarding_done, "false"},
    {keys::launch_at_login, "false"},
    {keys::auto_update_enabled, "true"},
    {keys::theme, "\"dark\""},
    {keys::app_language, "\"english\""},
    {keys::domain_enabled, "true"},
    {keys::lang_enabled, "true"},
    {keys::domain_topics, "[\"ai_ml\",\"software_engineering\"]"},
    {keys::domain_levels, "{}"},
    {keys::learning_language, "\"english\""},
    {keys::learning_level, "\"intermediate\""},
    {keys::news_enabled, "true"},
    {keys::news_categories, "[\"ai_dev\",\"tech\"]"},
    {keys::news_generate_at, "\"07:00\""},
    {keys::enabled_sources, "[\"claude_code\"]"},
    {keys::gen_model, kDefaultGenModelJson.view()},
    {keys::news_model, kDefaultNewsModelJson.view()},
}};

// Inserts the missing default rows, then `device_id`; returns the first SQLite error.
Result<void> seed_defaults(Conn& conn);

}  // namespace zoplin::db::settings_defaults
