// Which way the session raises another program's window, read from the session's environment at
// start: the compositor's own IPC where it offers one (sway, Hyprland, KWin's scripting on the
// session bus), else EWMH through the X
// server (an X11 session, or XWayland's windows under a Wayland compositor), with a word on the
// native windows that then cannot be reached.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/terminal_activator.hpp"

namespace zoplin::focus {

enum class Compositor { x11, sway, hyprland, kwin, gnome, weston, other_wayland };

// The variables the choice reads; nothing for an unset one.
using Environment = std::function<std::optional<std::string>(const char*)>;

// The session's compositor: none of Wayland's (an X11 session) unless WAYLAND_DISPLAY is set or
// XDG_SESSION_TYPE says "wayland"; then sway by SWAYSOCK, Hyprland by
// HYPRLAND_INSTANCE_SIGNATURE, KDE's and GNOME's by XDG_CURRENT_DESKTOP (a list separated by
// colons), weston, which names no desktop, by the process behind the Wayland socket.
Compositor compositor_of(const Environment& env);

// What the EWMH path leaves out under a Wayland compositor with no raise of our own for it;
// nothing for an X11 session.
std::optional<std::string> unreachable_under(Compositor compositor);

// The EWMH activator, told what the session's compositor keeps from it.
using X11Activator =
    std::function<std::unique_ptr<platform::TerminalActivator>(std::optional<std::string>)>;

// The activator for the session: the compositor's IPC for sway and Hyprland, KWin's scripting
// when there is a session bus to find KWin on (`env`'s DBUS_SESSION_BUS_ADDRESS), with `x11` to
// fall back on, else `x11` (told what it cannot reach). Asks no other process: the sockets and
// the bus are first used at the first Go.
std::unique_ptr<platform::TerminalActivator> session_activator(Compositor compositor,
                                                               const Environment& env,
                                                               const X11Activator& x11);

}  // namespace zoplin::focus
