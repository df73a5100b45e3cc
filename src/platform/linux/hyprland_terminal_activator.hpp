// Raising a window through Hyprland's request socket: one request per connection ("j/clients",
// "dispatch focuswindow …", "j/activewindow"), the answer read to the end of the stream, with a
// time-out. Hyprland lists native and XWayland windows alike, each with its process id.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "platform/linux/local_socket.hpp"
#include "platform/terminal_activator.hpp"

namespace zoplin::platform::linux {

// The request socket of the instance `signature` (HYPRLAND_INSTANCE_SIGNATURE): under
// `runtime_dir`/hypr where that exists (newer Hyprland), else under /tmp/hypr (older ones).
std::filesystem::path hyprland_socket(const std::filesystem::path& runtime_dir,
                                      const std::string& signature);

class HyprlandTerminalActivator final : public TerminalActivator {
 public:
  explicit HyprlandTerminalActivator(std::filesystem::path socket,
                                     std::chrono::milliseconds timeout = kCompositorTimeout)
      : socket_(std::move(socket)), timeout_(timeout) {}

  // The window's address as Hyprland gives it (a hexadecimal number); the X11 hint is passed
  // over.
  std::optional<WindowId> window_of(std::uint32_t pid, std::optional<WindowId> hint) override;
  bool activate(WindowId window) override;
  bool is_active(WindowId window) override;
  std::string method() const override { return "hyprland-ipc"; }

 private:
  std::optional<std::string> request(const std::string& text) const;

  std::filesystem::path socket_;
  std::chrono::milliseconds timeout_;
};

}  // namespace zoplin::platform::linux
