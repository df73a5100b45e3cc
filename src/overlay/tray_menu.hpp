// The tray menu as the rest of the program reaches it: built once at start-up with the states of
// the three card-kind switches, rebuilt when the interface language changes, and told of a switch
// written elsewhere. What the menu holds and how it is drawn belongs to the TrayMenu registered
// with the App (App::manage); while none is registered these calls do nothing. Main thread only.
#pragma once

#include <string_view>

#include "context/app.hpp"
#include "settings/store.hpp"
#include "util/json.hpp"

namespace zoplin::overlay::tray_menu {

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
  virtual void sync_mode(App& app, std::string_view key, const json& value) = 0;
};

// Forward to the registered menu.
void build(App& app, const Modes& modes);
void rebuild(App& app);
void sync_mode(App& app, std::string_view key, const json& value);

}  // namespace zoplin::overlay::tray_menu
