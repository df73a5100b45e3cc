// The switch states read from the settings, and the calls handed to the registered menu.
#include "tray/menu.hpp"

#include <iterator>

#include "settings/keys.hpp"
#include "tray/controller.hpp"

namespace zoplin::tray::menu {
namespace {

// Passes calls from the rest of the program to the menu the App holds, and reads the switch states
// from a settings map. build forwards on the calling thread; rebuild, sync_mode and refresh_dnd
// post to the main thread and look the menu up only when the posted call runs, so one installed in
// between is still reached.
bool switch_state(const settings::SettingsMap& map, const char* key) {
  auto it = map.find(key);
  return it == map.end() || !it->second.is_boolean() || it->second.get<bool>();
}

// The menu the App holds, or null before one is installed.
std::shared_ptr<TrayMenu> installed(App& app) {
  auto held = app.try_state<InstalledMenu>();
  return held ? held->menu : nullptr;
}

}  // namespace

Modes modes_from(const settings::SettingsMap& map) {
  // Fills Modes by position, so the order must stay that of its fields.
  return {switch_state(map, settings::keys::domain_enabled),
          switch_state(map, settings::keys::news_enabled),
          switch_state(map, settings::keys::lang_enabled)};
}

void build(App& app, const Modes& modes) {
  if (auto menu = installed(app)) menu->build(app, modes);
}

void rebuild(App& app) {
  (void)app.platform().main_thread->post_main([&app] {
    if (auto menu = installed(app)) menu->rebuild(app);
  });
}

std::optional<std::size_t> switch_row(std::string_view key) {
  // The position in this list is the row number, so it must match the toggle rows of build_model
  // and the controller's switches_.
  const std::string_view rows[] = {settings::keys::domain_enabled, settings::keys::news_enabled,
                                   settings::keys::lang_enabled};
  for (std::size_t row = 0; row < std::size(rows); ++row)
    if (rows[row] == key) return row;
  return std::nullopt;
}

void sync_mode(App& app, std::string_view key, bool on) {
  auto row = switch_row(key);
  // The key is resolved before posting: the view may no longer be valid when the posted call runs,
  // so only the row number and the state are captured by value.
  if (!row) return;
  (void)app.platform().main_thread->post_main([&app, row = *row, on] {
    if (auto menu = installed(app)) menu->set_switch(app, row, on);
  });
}

void refresh_dnd(App& app) {
  (void)app.platform().main_thread->post_main([&app] {
    if (auto menu = installed(app)) menu->mark_dnd(app);
  });
}

void install(App& app) {
  if (installed(app)) return;
  // A shared_ptr is required here, because the controller hands out weak references to itself.
  app.state<InstalledMenu>(std::make_shared<TrayController>(app));
}

}  // namespace zoplin::tray::menu
