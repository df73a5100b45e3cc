// Opening the settings and statistics window at one of its views.
#pragma once

#include <string_view>

#include "context/app.hpp"

namespace zoplin::tray {

// Brings the window "panel" to the front with the focus (when it exists), then emits
// "panel:view" with {"view": view} to every page whether or not it does. Never fails; a failed
// emission is logged. Main thread.
void open_panel(App& app, std::string_view view);

}  // namespace zoplin::tray
