// The names of the settings rows, each written once. A header of names only, with no includes:
// the store's defaults table one layer down takes its keys from here too.
#pragma once

namespace zoplin::settings::keys {

inline constexpr const char* trigger_delay_sec = "trigger_delay_sec";
inline constexpr const char* blocked_alerts_enabled = "blocked_alerts_enabled";
inline constexpr const char* dnd_until = "dnd_until";
inline constexpr const char* dnd_mode = "dnd_mode";
inline constexpr const char* disabled_decks = "disabled_decks";
inline constexpr const char* overlay_position = "overlay_position";
inline constexpr const char* overlay_display = "overlay_display";
inline constexpr const char* onboarding_done = "onboarding_done";
inline constexpr const char* launch_at_login = "launch_at_login";
inline constexpr const char* auto_update_enabled = "auto_update_enabled";
inline constexpr const char* theme = "theme";
inline constexpr const char* app_language = "app_language";
inline constexpr const char* domain_enabled = "domain_enabled";
inline constexpr const char* lang_enabled = "lang_enabled";
inline constexpr const char* domain_topics = "domain_topics";
inline constexpr const char* domain_levels = "domain_levels";
inline constexpr const char* learning_language = "learning_language";
inline constexpr const char* learning_level = "learning_level";
inline constexpr const char* news_enabled = "news_enabled";
inline constexpr const char* news_categories = "news_categories";
inline constexpr const char* news_generate_at = "news_generate_at";
inline constexpr const char* enabled_sources = "enabled_sources";
inline constexpr const char* gen_model = "gen_model";
inline constexpr const char* news_model = "news_model";
// Written by start-up, never by the pages.
inline constexpr const char* device_id = "device_id";
inline constexpr const char* starter_version = "starter_version";
// Written by the agent connection commands, never by the pages; absent until the first disconnect.
inline constexpr const char* disconnected_sources = "disconnected_sources";

// The models used when the settings name none; the defaults table stores the same names.
inline constexpr char kDefaultGenModel[] = "google/gemini-2.5-flash-lite";
inline constexpr char kDefaultNewsModel[] = "perplexity/sonar-pro";

}  // namespace zoplin::settings::keys
