// The process behind the session's Wayland socket, for what a compositor tells its clients
// nothing of (which compositor it is, how it is configured).
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace zoplin::platform::linux {

// The variables a lookup reads; nothing for an unset one.
using Environment = std::function<std::optional<std::string>(const char*)>;

// The pid of the compositor serving $WAYLAND_DISPLAY (under $XDG_RUNTIME_DIR unless absolute),
// from the peer of one brief connection to it. Nothing without a Wayland display, or when the
// compositor does not accept within half a second.
std::optional<int> wayland_compositor_pid(const Environment& env);

// The session compositor's pid when it is weston (its process is named so); nothing otherwise.
std::optional<int> session_weston_pid(const Environment& env);

}  // namespace zoplin::platform::linux
