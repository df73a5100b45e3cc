// The tray menu's rows, built from what the settings and the display list hold now.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "context/app.hpp"
#include "overlay/displays.hpp"
#include "platform/tray.hpp"
#include "tray/menu.hpp"

namespace zoplin::tray::menu {

// Everything a menu is built from.
struct MenuInputs {
  std::string language = "english";
  Modes modes;
  std::optional<unsigned short> dev_port;  // the development row, in the development instance
  std::int64_t dnd_tag = 13;
  std::string position;  // overlay_position, trimmed of white space and quotes
  std::string display;   // overlay_display, likewise
  std::vector<overlay::DisplayEntry> displays;
};

// Reads the inputs: the language, the do-not-disturb mark, the corner and display settings and
// the display list, each read under its own hold of the database lock. Main thread.
MenuInputs read_inputs(App& app, const Modes& modes);

// app_language when it holds a JSON string, else "english".
std::string app_language(const settings::SettingsMap& map);
// The three switch states as stored now (one read of the settings).
Modes current_modes(App& app);

// Top to bottom: the development row and a separator (development instance), the three switch
// rows, a separator, the do-not-disturb, card-position and display submenus, a separator, Stats,
// Settings, a separator, Quit. Exactly one do-not-disturb row is marked; the corner row whose
// value equals the setting exactly; the display whose id equals the setting, or the primary one
// while the setting is "", "main" or "auto". Display rows carry their display's id.
platform::TrayMenuModel build_model(const MenuInputs& in);

// The setting value of corner row `tag` (20..23), empty for any other tag.
std::string position_value(std::int64_t tag);

}  // namespace zoplin::tray::menu
