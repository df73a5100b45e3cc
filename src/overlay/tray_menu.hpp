// What the settings ask of the tray menu: a card-kind switch row that follows its setting, and a
// rebuild after the interface language changed. Both post to the main thread and return at once.
#pragma once

#include <optional>
#include <string_view>

#include "context/app.hpp"

namespace zoplin::overlay::tray_menu {

// The switch row of a card-kind setting: domain_enabled 0, news_enabled 1, lang_enabled 2.
std::optional<std::size_t> switch_row(std::string_view key);

// Sets the row of `key` to `on`; any other key does nothing. A failed post is ignored. Any thread.
void sync_mode(App& app, std::string_view key, bool on);

// Rebuilds the whole menu from the current settings. A failed post is ignored. Any thread.
void rebuild(App& app);

}  // namespace zoplin::overlay::tray_menu
