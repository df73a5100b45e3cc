// Bringing the window of a terminal (or any program owning a top-level window) to the front: the
// window of a process found through the window manager or the compositor, the switch to its
// desktop, the activation request, and the check that the window did come to the front. Main
// thread only: an implementation may talk to the display there.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zoplin::platform {

// A top-level window as the window manager or the compositor names it.
using WindowId = std::uint64_t;

class TerminalActivator {
 public:
  virtual ~TerminalActivator() = default;

  // The top-level window of the process `pid` on this host. On X11: `hint` (the WINDOWID the
  // process was started with) when it names a managed client window, else the topmost client
  // whose window-manager pid is `pid` and whose client machine is this host. A compositor's own
  // lookup may pass the hint over. Nothing when there is none, or no window manager lists its
  // clients.
  virtual std::optional<WindowId> window_of(std::uint32_t pid, std::optional<WindowId> hint) = 0;

  // Switches to the window's desktop when it is on another one and asks the window manager to
  // activate it. False when there is no window manager that takes the request, or the window is
  // gone. A request taken is not a window raised: a window manager may only mark it urgent.
  virtual bool activate(WindowId window) = 0;

  // Whether the window holds the focus now (the active window, or the compositor's focused one).
  virtual bool is_active(WindowId window) = 0;

  // How windows are found and raised ("ewmh", "sway-ipc", …), for the log.
  virtual std::string method() const = 0;

  // Why the windows of some programs cannot be raised in this session at all (native Wayland
  // windows where the compositor offers no way); nothing where every window can be reached.
  virtual std::optional<std::string> unreachable() const { return std::nullopt; }
};

}  // namespace zoplin::platform
