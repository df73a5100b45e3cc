// The tray icon's picture as the agent waits see it.
#pragma once

#include <string_view>

#include "context/app.hpp"
#include "platform/tray.hpp"

namespace zoplin::tray {

using platform::TrayIcon;

// Posts the change of picture to the main thread and returns at once (on the main thread it is
// done before returning). A dropped post is ignored.
void set_tray_icon(App& app, TrayIcon icon);

// The picture named by a state text, compared exactly: "ready", "waiting", anything else idle.
TrayIcon tray_icon_for(std::string_view state);
// set_tray_icon with the picture of the state text.
void set_tray_state(App& app, std::string_view state);

}  // namespace zoplin::tray
