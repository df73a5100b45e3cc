// The tray icon's picture as the agent waits see it: "ready", "waiting" or anything else (idle).
#pragma once

#include <string_view>

#include "context/app.hpp"

namespace zoplin::overlay {

// Posts the change of picture to the main thread and returns at once (on the main thread it is
// done before returning). Only the exact texts "ready" and "waiting" pick their pictures; any
// other text shows the plain mark. A dropped post is ignored.
void set_tray_state(App& app, std::string_view state);

}  // namespace zoplin::overlay
