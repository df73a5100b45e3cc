// Raising another program's window on X11 through the window manager's EWMH requests: the client
// lists and _NET_WM_PID to find it, _NET_CURRENT_DESKTOP and _NET_ACTIVE_WINDOW to bring it up,
// the root's _NET_ACTIVE_WINDOW to see that it came.
#pragma once

#include "platform/terminal_activator.hpp"

namespace zoplin::platform::gtk {

// Uses GDK's default display; every request runs under an X error trap, so a window that went
// away between two calls fails the call instead of ending the process. Main thread only.
class X11TerminalActivator final : public TerminalActivator {
 public:
  // `unreachable`: what this session's compositor keeps from X11 clients (its native windows).
  explicit X11TerminalActivator(std::optional<std::string> unreachable = std::nullopt)
      : unreachable_(std::move(unreachable)) {}

  // X requests are answered by the server GDK holds: the deadline is not looked at.
  bool on_display() const override { return true; }
  Result<std::optional<FoundWindow>> first_window(const std::vector<Candidate>& chain,
                                                  Deadline deadline) override;
  bool activate(WindowId window, Deadline deadline) override;
  bool is_active(WindowId window, Deadline deadline) override;
  std::string method() const override { return "ewmh"; }
  std::optional<std::string> unreachable() const override { return unreachable_; }

 private:
  std::optional<std::string> unreachable_;
};

}  // namespace zoplin::platform::gtk
