// Raising a window through Hyprland's request socket: one request per connection ("j/clients",
// "dispatch focuswindow …", "j/activewindow"), the answer read to the end of the stream, with a
// the Go's deadline. Hyprland lists native and XWayland windows alike, each with its process id.
#pragma once

#include <filesystem>
#include <string>

#include "platform/terminal_activator.hpp"

namespace zoplin::focus {

// The request socket of the instance `signature` (HYPRLAND_INSTANCE_SIGNATURE): under
// `runtime_dir`/hypr where that exists (newer Hyprland), else under /tmp/hypr (older ones).
std::filesystem::path hyprland_socket(const std::filesystem::path& runtime_dir,
                                      const std::string& signature);

class HyprlandTerminalActivator final : public platform::TerminalActivator {
 public:
  using WindowId = platform::WindowId;

  explicit HyprlandTerminalActivator(std::filesystem::path socket) : socket_(std::move(socket)) {}

  // The window's address as Hyprland gives it (a hexadecimal number), from one "j/clients"; the
  // X11 hint is passed over.
  Result<std::optional<platform::FoundWindow>> first_window(
      const std::vector<platform::Candidate>& chain, platform::Deadline deadline) override;
  bool activate(WindowId window, platform::Deadline deadline) override;
  bool is_active(WindowId window, platform::Deadline deadline) override;
  std::string method() const override { return "hyprland-ipc"; }

 private:
  Result<std::string> request(const std::string& text, platform::Deadline deadline) const;

  std::filesystem::path socket_;
};

}  // namespace zoplin::focus
