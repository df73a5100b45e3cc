// Bringing the window of a terminal (or any program owning a top-level window) to the front: the
// window of the first process of a parent chain found through the window manager or the
// compositor, the switch to its desktop, the activation request, and the check that the window did
// come to the front. An implementation that talks to the display the toolkit holds (the X server
// through GDK) runs on the main thread; one that asks another process (a compositor's socket, the
// session bus) runs on the focus worker and never on the main thread, each call bounded by the
// Go's deadline.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace zoplin::platform {

// A top-level window as the window manager or the compositor names it.
using WindowId = std::uint64_t;
using Deadline = std::chrono::steady_clock::time_point;

// One process of a parent walk, with the window it was started in (WINDOWID) when it names one.
struct Candidate {
  std::uint32_t pid = 0;
  std::optional<WindowId> hint;
};

// The window found and the process of the chain that owns it.
struct FoundWindow {
  std::uint32_t pid = 0;
  WindowId window = 0;
  bool operator==(const FoundWindow&) const = default;
};

class TerminalActivator {
 public:
  virtual ~TerminalActivator() = default;

  // Whether the calls talk to the toolkit's display and so belong on the main thread.
  virtual bool on_display() const { return false; }

  // The window of the first process of `chain` (a process, then its parents) that owns one, with
  // the window list read once. On X11 a process's window is `hint` when it names a managed client
  // window, else the topmost client whose window-manager pid is the process and whose client
  // machine is this host; a compositor's own lookup passes the hint over. Nothing when none of
  // them owns one; an error when the way windows are found failed (no answer in time, a
  // compositor that refused the question), which is not the same as no window.
  virtual Result<std::optional<FoundWindow>> first_window(const std::vector<Candidate>& chain,
                                                          Deadline deadline) = 0;

  // Switches to the window's desktop when it is on another one and asks the window manager to
  // activate it. False when there is no window manager that takes the request, or the window is
  // gone. A request taken is not a window raised: a window manager may only mark it urgent.
  virtual bool activate(WindowId window, Deadline deadline) = 0;

  // Whether the window holds the focus now (the active window, or the compositor's focused one).
  virtual bool is_active(WindowId window, Deadline deadline) = 0;

  // How windows are found and raised ("ewmh", "sway-ipc", …), for the log.
  virtual std::string method() const = 0;

  // Why the windows of some programs cannot be raised in this session at all (native Wayland
  // windows where the compositor offers no way); nothing where every window can be reached.
  virtual std::optional<std::string> unreachable() const { return std::nullopt; }

  // The way tried when this one fails to find windows at all (EWMH for XWayland's windows when
  // the compositor's scripting is not there); nothing when there is none.
  virtual TerminalActivator* fallback() { return nullptr; }
};

}  // namespace zoplin::platform
