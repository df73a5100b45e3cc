// The display list: one entry per connected monitor with an identifier that survives re-plugging
// (from the monitor's EDID numbers) and a name, both made unique within the list.
#pragma once

#include <string>
#include <vector>

#include "context/app.hpp"

namespace zoplin::overlay {

struct DisplayEntry {
  // "v{vendor}m{model}s{serial}", or the monitor's number when it gives no vendor and model;
  // "#k" is appended to every copy of an id that occurs more than once.
  std::string id;
  // The monitor's number in decimal ("0" when it has none); what older settings stored.
  std::string screen_number;
  // The monitor's name; " (k)" is appended to every copy of a repeated name.
  std::string name;
  // Logical pixels, y downward.
  double frame_x = 0, frame_y = 0, frame_w = 0, frame_h = 0;
  double visible_x = 0, visible_y = 0, visible_w = 0, visible_h = 0;
  bool is_primary = false;
};

// The connected monitors in the desktop's order. Off the main thread, where monitors cannot be
// asked for, the list is empty.
std::vector<DisplayEntry> list_displays_main_thread(App& app);

// The entries for a list of monitors, ids and names made unique.
std::vector<DisplayEntry> display_entries(const std::vector<platform::Monitor>& monitors);

}  // namespace zoplin::overlay
