// Hyprland's clients by process id, focused by address.
#include "focus/hyprland_terminal_activator.hpp"

#include <charconv>
#include <system_error>

#include <fmt/format.h>

#include "platform/linux/local_socket.hpp"
#include "util/json.hpp"
#include "util/log.hpp"

namespace zoplin::focus {
namespace {

// A client list of hundreds of windows stays far below this.
constexpr std::size_t kMaxAnswer = 4U << 20U;

// "0x55d0c0ffee00" as a number.
std::optional<platform::WindowId> address_of(const util::json& client) {
  if (!client.is_object()) return std::nullopt;
  auto it = client.find("address");
  if (it == client.end() || !it->is_string()) return std::nullopt;
  const auto& text = it->get_ref<const std::string&>();
  // At least one digit must follow the prefix. The prefix is checked and skipped by hand because
  // from_chars does not accept "0x" even in base 16.
  if (text.size() < 3 || text.compare(0, 2, "0x") != 0) return std::nullopt;
  platform::WindowId value = 0;
  auto [end, ec] = std::from_chars(text.data() + 2, text.data() + text.size(), value, 16);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::filesystem::path hyprland_socket(const std::filesystem::path& runtime_dir,
                                      const std::string& signature) {
  std::error_code ec;
  // With the error code overload a failed look at the directory does not throw; it counts as no
  // directory, and the path under /tmp is used.
  if (!runtime_dir.empty() && std::filesystem::is_directory(runtime_dir / "hypr", ec))
    return runtime_dir / "hypr" / signature / ".socket.sock";
  return std::filesystem::path("/tmp/hypr") / signature / ".socket.sock";
}

Result<std::string> HyprlandTerminalActivator::request(const std::string& text,
                                                       platform::Deadline deadline) const {
  // The TRY macros return from this lambda, not from `request`, so a failure at any of the three
  // steps reaches the one log line below before it is passed on.
  auto answer = [&]() -> Result<std::string> {
    TRY_ASSIGN(auto socket, platform::linux::LocalSocket::connect(socket_.string(), deadline));
    TRY(socket.send_all(text));
    // The answer ends where the other side closes the connection, so each request opens a socket
    // of its own.
    return socket.read_to_end(kMaxAnswer);
  }();
  if (!answer) util::log::infof("focus", "hyprland-ipc {}: {}", text, answer.error());
  return answer;
}

Result<std::optional<platform::FoundWindow>> HyprlandTerminalActivator::first_window(
    const std::vector<platform::Candidate>& chain, platform::Deadline deadline) {
  TRY_ASSIGN(std::string answer, request("j/clients", deadline));
  auto clients = util::jsonx::parse(answer);
  if (!clients || !clients->is_array()) return Err{"the client list is not a JSON array"};
  // The chain is the outer loop, so its order decides, not that of the client list: for a chain of
  // 30, 20 and clients listed as 20, 30, the window of 30 is returned.
  for (const auto& c : chain) {
    for (const auto& client : *clients) {
      if (!client.is_object()) continue;
      // The type is tested before the value is read, because `get` throws on a value that is not a
      // number.
      auto owner = client.find("pid");
      if (owner == client.end() || !owner->is_number_integer() ||
          owner->get<std::int64_t>() != c.pid)
        continue;
      // A client without a usable address does not end the search; another window of the same
      // process may still match.
      if (auto address = address_of(client))
        return std::optional<platform::FoundWindow>(platform::FoundWindow{c.pid, *address});
    }
  }
  // No match is a success holding nothing, which callers can tell from a failed request.
  return std::optional<platform::FoundWindow>();
}

bool HyprlandTerminalActivator::activate(WindowId window, platform::Deadline deadline) {
  auto answer = request(fmt::format("dispatch focuswindow address:0x{:x}", window), deadline);
  if (!answer) return false;
  // The command may be refused although the exchange itself worked, so any answer but exactly "ok"
  // counts as not focused.
  if (*answer != "ok") {
    util::log::infof("focus", "hyprland-ipc focuswindow: {}", util::log::outside(*answer));
    return false;
  }
  return true;
}

bool HyprlandTerminalActivator::is_active(WindowId window, platform::Deadline deadline) {
  auto answer = request("j/activewindow", deadline);
  auto active = answer ? util::jsonx::parse(*answer) : std::nullopt;
  // A failed request, unreadable JSON or a missing address all give false, since an empty optional
  // never equals a window id.
  return active && address_of(*active) == window;
}

}  // namespace zoplin::focus
