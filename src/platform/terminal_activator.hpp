// Bringing the window of a terminal (or any program owning a top-level window) to the front: the
// window of a process found through the window manager, the switch to its desktop, and the
// activation request. Main thread only: the implementation talks to the display there.
#pragma once

#include <cstdint>
#include <optional>

namespace zoplin::platform {

// A top-level window as the display names it.
using WindowId = std::uint64_t;

class TerminalActivator {
 public:
  virtual ~TerminalActivator() = default;

  // The managed top-level window of the process `pid` on this host: `hint` (the WINDOWID the
  // process was started with) when it names a managed client window, else the topmost client
  // whose window-manager pid is `pid` and whose client machine is this host. Nothing when there is
  // none, or no window manager lists its clients.
  virtual std::optional<WindowId> window_of(std::uint32_t pid, std::optional<WindowId> hint) = 0;

  // Switches to the window's desktop when it is on another one and asks the window manager to
  // activate it. False when there is no window manager that takes the request, or the window is
  // gone.
  virtual bool activate(WindowId window) = 0;
};

}  // namespace zoplin::platform
