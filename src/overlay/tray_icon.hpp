// The tray icon's picture as the agent waits see it.
#pragma once

#include "context/app.hpp"
#include "platform/tray.hpp"

namespace zoplin::overlay {

using platform::TrayIcon;

// Posts the change of picture to the main thread and returns at once (on the main thread it is
// done before returning). A dropped post is ignored.
void set_tray_icon(App& app, TrayIcon icon);

}  // namespace zoplin::overlay
