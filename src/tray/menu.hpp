// The tray menu as the rest of the program reaches it: built once at start-up with the states of
// the three card-kind switches, rebuilt when the interface language changes, and told of a setting
// written elsewhere. What the menu holds and how it is drawn belongs to the TrayMenu the App holds
// (InstalledMenu); until the App holds one these calls do nothing. The menu itself is only touched
// on the main thread.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "context/app.hpp"
#include "settings/store.hpp"
#include "util/json.hpp"

namespace zoplin::tray::menu {

// The switch rows' states in the order domain, news, lang.
struct Modes {
  bool domain = true;
  bool news = true;
  bool lang = true;
  bool operator==(const Modes&) const = default;
};

// Each switch is its setting when that holds a JSON boolean, and on otherwise (missing, a
// number, the string "false", text that is not JSON).
Modes modes_from(const settings::SettingsMap& map);

class TrayMenu {
 public:
  virtual ~TrayMenu() = default;
  virtual void build(App& app, const Modes& modes) = 0;
  virtual void rebuild(App& app) = 0;
  // Sets switch row `row` (0 domain, 1 news, 2 lang) to `on`; a row the menu lacks is ignored.
  virtual void set_switch(App& app, std::size_t row, bool on) = 0;
  // Marks the do-not-disturb row of the period stored now (after a write from elsewhere).
  virtual void mark_dnd(App& app) { (void)app; }
};

// Feature state of the App: the menu start-up installs (the tray controller), or a test's own.
struct InstalledMenu {
  explicit InstalledMenu(std::shared_ptr<TrayMenu> menu) : menu(std::move(menu)) {}
  std::shared_ptr<TrayMenu> menu;
};

// The switch row of a card-kind setting: domain_enabled 0, news_enabled 1, lang_enabled 2.
std::optional<std::size_t> switch_row(std::string_view key);

// Forwards to the installed menu. Main thread (start-up).
void build(App& app, const Modes& modes);
// Hand the call to the main thread and return at once; a failed post is ignored. Any thread.
void rebuild(App& app);
// Moves the switch row of `key` to `on`; any other key posts nothing.
void sync_mode(App& app, std::string_view key, bool on);
// Re-marks the do-not-disturb rows from the store, on the main thread; after any do-not-disturb
// write that did not come from the menu. Any thread; call it without the database lock.
void refresh_dnd(App& app);

// Installs the menu that draws on the platform's tray, unless the App holds a menu already.
void install(App& app);

}  // namespace zoplin::tray::menu
