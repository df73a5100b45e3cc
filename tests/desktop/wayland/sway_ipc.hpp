// Asking the headless sway session through its IPC socket, as swaymsg does.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "util/json.hpp"

namespace zoplin::test {

class SwayIpc {
 public:
  // The socket sway made in its runtime directory; throws when there is none.
  explicit SwayIpc(const std::filesystem::path& runtime_dir);

  const std::string& socket() const { return socket_; }
  // The layout tree as swaymsg prints it; null when swaymsg fails.
  util::json tree() const;
  // The process id of the window that holds the focus; nothing when none does.
  std::optional<std::uint32_t> focused_pid() const;
  // The container id of the process's window; nothing when sway knows none.
  std::optional<std::int64_t> window_of(std::uint32_t pid) const;
  // Runs a sway command through swaymsg; whether sway took it.
  bool command(const std::string& text) const;

 private:
  std::string socket_;
};

}  // namespace zoplin::test
