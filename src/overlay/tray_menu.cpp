// The switch states read from the settings, and the calls handed to the registered menu.
#include "overlay/tray_menu.hpp"

#include "settings/keys.hpp"

namespace zoplin::overlay::tray_menu {
namespace {

bool switch_state(const settings::SettingsMap& map, const char* key) {
  auto it = map.find(key);
  return it == map.end() || !it->second.is_boolean() || it->second.get<bool>();
}

}  // namespace

Modes modes_from(const settings::SettingsMap& map) {
  return {switch_state(map, settings::keys::domain_enabled),
          switch_state(map, settings::keys::news_enabled),
          switch_state(map, settings::keys::lang_enabled)};
}

void build(App& app, const Modes& modes) {
  if (auto menu = app.try_state<TrayMenu>()) menu->build(app, modes);
}

void rebuild(App& app) {
  if (auto menu = app.try_state<TrayMenu>()) menu->rebuild(app);
}

void sync_mode(App& app, std::string_view key, const json& value) {
  if (auto menu = app.try_state<TrayMenu>()) menu->sync_mode(app, key, value);
}

}  // namespace zoplin::overlay::tray_menu
