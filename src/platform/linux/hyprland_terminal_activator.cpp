// Hyprland's clients by process id, focused by address.
#include "platform/linux/hyprland_terminal_activator.hpp"

#include <charconv>
#include <system_error>

#include <fmt/format.h>

#include "platform/linux/local_socket.hpp"
#include "util/json.hpp"
#include "util/log.hpp"

namespace zoplin::platform::linux {
namespace {

// A client list of hundreds of windows stays far below this.
constexpr std::size_t kMaxAnswer = 4U << 20U;

// "0x55d0c0ffee00" as a number.
std::optional<WindowId> address_of(const util::json& client) {
  // Both the entries of "j/clients" and the whole "j/activewindow" answer come through here, so
  // the value may be something other than an object.
  if (!client.is_object()) return std::nullopt;
  auto it = client.find("address");
  if (it == client.end() || !it->is_string()) return std::nullopt;
  const auto& text = it->get_ref<const std::string&>();
  // At least one digit must follow the "0x"; from_chars takes no such prefix itself, so parsing
  // starts two characters in.
  if (text.size() < 3 || text.compare(0, 2, "0x") != 0) return std::nullopt;
  WindowId value = 0;
  auto [end, ec] = std::from_chars(text.data() + 2, text.data() + text.size(), value, 16);
  // Parsing must use up the whole text: "0x12zz" stops at the first z and is rejected, as is a
  // number too large for WindowId.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::filesystem::path hyprland_socket(const std::filesystem::path& runtime_dir,
                                      const std::string& signature) {
  std::error_code ec;
  // With the error_code overload, a directory that can't be examined counts as absent instead of
  // throwing, and the /tmp path is used.
  if (!runtime_dir.empty() && std::filesystem::is_directory(runtime_dir / "hypr", ec))
    return runtime_dir / "hypr" / signature / ".socket.sock";
  return std::filesystem::path("/tmp/hypr") / signature / ".socket.sock";
}

std::optional<std::string> HyprlandTerminalActivator::request(const std::string& text) const {
  // The lambda gathers connecting, sending and reading into one Result, so a failure at any of
  // these steps is logged and turned into nullopt in one place.
  auto answer = [&]() -> Result<std::string> {
    // The deadline is counted anew for each request, since each opens its own connection.
    TRY_ASSIGN(auto socket,
               LocalSocket::connect(socket_.string(), LocalSocket::Clock::now() + timeout_));
    TRY(socket.send_all(text));
    return socket.read_to_end(kMaxAnswer);
  }();
  if (!answer) {
    util::log::infof("focus", "hyprland-ipc {}: {}", text, answer.error());
    return std::nullopt;
  }
  return std::move(answer).value();
}

std::optional<WindowId> HyprlandTerminalActivator::window_of(std::uint32_t pid,
                                                             std::optional<WindowId> /*hint*/) {
  auto answer = request("j/clients");
  auto clients = answer ? util::jsonx::parse(*answer) : std::nullopt;
  if (!clients || !clients->is_array()) return std::nullopt;
  for (const auto& client : *clients) {
    if (!client.is_object()) continue;
    auto owner = client.find("pid");
    // The comparison is made in 64 bits: a listed pid of -1 stays -1 and can't match 4294967295.
    if (owner == client.end() || !owner->is_number_integer() || owner->get<std::int64_t>() != pid)
      continue;
    // A matching client without a readable address is passed over, and a later window of the same
    // process may still serve.
    if (auto address = address_of(client)) return address;
  }
  return std::nullopt;
}

bool HyprlandTerminalActivator::activate(WindowId window) {
  // The number is written back in the hexadecimal form address_of read it from.
  auto answer = request(fmt::format("dispatch focuswindow address:0x{:x}", window));
  if (!answer) return false;
  if (*answer != "ok") {
    util::log::infof("focus", "hyprland-ipc focuswindow: {}", util::log::outside(*answer));
    return false;
  }
  return true;
}

bool HyprlandTerminalActivator::is_active(WindowId window) {
  auto answer = request("j/activewindow");
  auto active = answer ? util::jsonx::parse(*answer) : std::nullopt;
  return active && address_of(*active) == window;
}

}  // namespace zoplin::platform::linux
