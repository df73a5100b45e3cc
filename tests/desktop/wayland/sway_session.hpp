// A headless sway session for the Wayland desktop tests: sway on wlroots' headless backend with
// one 1280x800 output and XWayland, in a runtime directory of its own. sway refuses to run as
// root, so under root it runs as the unprivileged user nobody, and lets root's clients (the test,
// its terminals) onto its XWayland display.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/x_session.hpp"
#include "util/json.hpp"

namespace zoplin::test {

// The tools the Wayland tests need, those missing from PATH.
std::vector<std::string> missing_wayland_tools();

class SwaySession {
 public:
  static constexpr int kWidth = 1280;
  static constexpr int kHeight = 800;

  // Starts sway and waits for its IPC socket and its XWayland display; throws when they do not
  // come up within ten seconds.
  SwaySession();
  ~SwaySession();
  SwaySession(const SwaySession&) = delete;
  SwaySession& operator=(const SwaySession&) = delete;

  const std::filesystem::path& runtime_dir() const { return runtime_dir_; }
  const std::string& ipc_socket() const { return ipc_socket_; }
  const std::string& wayland_display() const { return wayland_display_; }
  const std::string& x_display() const { return x_display_; }

  // The layout tree as swaymsg prints it; null when swaymsg fails.
  util::json tree() const;
  // The process id of the window that holds the focus; nothing when none does.
  std::optional<std::uint32_t> focused_pid() const;
  // The container id of the process's window; nothing when sway knows none.
  std::optional<std::int64_t> window_of(std::uint32_t pid) const;
  // Runs a sway command through swaymsg; whether sway took it.
  bool command(const std::string& text) const;

 private:
  std::filesystem::path dir_;
  std::filesystem::path runtime_dir_;
  std::string ipc_socket_, wayland_display_, x_display_;
  Background sway_;
};

}  // namespace zoplin::test
