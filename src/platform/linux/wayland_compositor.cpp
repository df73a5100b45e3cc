/*
 * Finds the process serving the Wayland display by connecting to its socket and asking the kernel
 * for the peer's pid, without speaking the Wayland protocol. The weston check builds on that pid
 * and compares the process name in /proc.
 */
#include "platform/linux/wayland_compositor.hpp"

#include <chrono>
#include <string_view>

#include "platform/linux/local_socket.hpp"
#include "util/files.hpp"

namespace zoplin::platform::linux {
namespace {

// A compositor that takes longer than this to accept a connection is not asked.
constexpr auto kPeerTimeout = std::chrono::milliseconds(500);

}  // namespace

std::optional<int> wayland_compositor_pid(const Environment& env) {
  const auto display = env("WAYLAND_DISPLAY");
  if (!display || display->empty()) return std::nullopt;
  std::string socket_path = *display;
  // A relative name such as wayland-0 under /run/user/1000 gives /run/user/1000/wayland-0.
  if (!socket_path.starts_with('/')) {
    const auto runtime_dir = env("XDG_RUNTIME_DIR");
    if (!runtime_dir || runtime_dir->empty()) return std::nullopt;
    socket_path = *runtime_dir + "/" + socket_path;
  }
  auto socket = LocalSocket::connect(socket_path, LocalSocket::Clock::now() + kPeerTimeout);
  if (!socket) return std::nullopt;
  auto pid = socket->peer_pid();
  if (!pid) return std::nullopt;
  return *pid;
}

std::optional<int> session_weston_pid(const Environment& env) {
  const auto pid = wayland_compositor_pid(env);
  if (!pid) return std::nullopt;
  auto comm = util::files::read_all("/proc/" + std::to_string(*pid) + "/comm", 64);
  // The kernel ends comm with a newline, so "weston\n" is cut to "weston" before the exact
  // comparison.
  if (!comm || std::string_view(*comm).substr(0, comm->find('\n')) != "weston") return std::nullopt;
  return pid;
}

}  // namespace zoplin::platform::linux
