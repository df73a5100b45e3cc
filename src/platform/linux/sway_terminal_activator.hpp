// Raising a window through sway's IPC socket: sway lists every window, native and XWayland, with
// its process id, focuses one on command (switching to its workspace), and says which holds the
// focus. Each call is one connection with a time-out; it needs no display.
#pragma once

#include <chrono>
#include <string>

#include "platform/linux/local_socket.hpp"
#include "platform/terminal_activator.hpp"

namespace zoplin::platform::linux {

class SwayTerminalActivator final : public TerminalActivator {
 public:
  // `socket`: the path in SWAYSOCK.
  explicit SwayTerminalActivator(std::string socket,
                                 std::chrono::milliseconds timeout = kCompositorTimeout)
      : socket_(std::move(socket)), timeout_(timeout) {}

  // Sway's container id of the process's window; the X11 hint names no container and is passed
  // over.
  std::optional<WindowId> window_of(std::uint32_t pid, std::optional<WindowId> hint) override;
  bool activate(WindowId window) override;
  bool is_active(WindowId window) override;
  std::string method() const override { return "sway-ipc"; }

 private:
  std::string socket_;
  std::chrono::milliseconds timeout_;
};

}  // namespace zoplin::platform::linux
