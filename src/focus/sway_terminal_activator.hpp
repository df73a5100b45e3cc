// Raising a window through sway's IPC socket: sway lists every window, native and XWayland, with
// its process id, focuses one on command (switching to its workspace), and says which holds the
// focus. Each call is one connection bounded by the Go's deadline; it needs no display.
#pragma once

#include <string>

#include "platform/terminal_activator.hpp"

namespace zoplin::focus {

class SwayTerminalActivator final : public platform::TerminalActivator {
 public:
  using WindowId = platform::WindowId;

  // `socket`: the path in SWAYSOCK.
  explicit SwayTerminalActivator(std::string socket) : socket_(std::move(socket)) {}

  // Sway's container id of the first process's window, from one GET_TREE; the X11 hint names no
  // container and is passed over.
  Result<std::optional<platform::FoundWindow>> first_window(
      const std::vector<platform::Candidate>& chain, platform::Deadline deadline) override;
  bool activate(WindowId window, platform::Deadline deadline) override;
  bool is_active(WindowId window, platform::Deadline deadline) override;
  std::string method() const override { return "sway-ipc"; }

 private:
  std::string socket_;
};

}  // namespace zoplin::focus
