// Windows by process id through GET_TREE, focused by container id through RUN_COMMAND.
#include "platform/linux/sway_terminal_activator.hpp"

#include <fmt/format.h>

#include "platform/linux/sway_ipc.hpp"
#include "util/log.hpp"

namespace zoplin::platform::linux {
namespace {

using sway_ipc::Message;

// The answer of one message read as JSON; a failure is logged with what was asked.
std::optional<util::json> ask(const std::string& socket, Message type, std::string_view payload,
                              std::chrono::milliseconds timeout) {
  // A failed call and an answer that is not JSON both come back as nothing, so callers handle one
  // kind of failure; the log keeps them apart.
  auto answer = sway_ipc::call(socket, type, payload, timeout);
  if (!answer) {
    util::log::infof("focus", "sway-ipc {}: {}", type == Message::get_tree ? "tree" : "command",
                     answer.error());
    return std::nullopt;
  }
  auto parsed = util::jsonx::parse(*answer);
  if (!parsed) util::log::infof("focus", "sway-ipc: the answer is not JSON");
  return parsed;
}

}  // namespace

std::optional<WindowId> SwayTerminalActivator::window_of(std::uint32_t pid,
                                                         std::optional<WindowId> /*hint*/) {
  auto tree = ask(socket_, Message::get_tree, "", timeout_);
  if (!tree) return std::nullopt;
  auto id = sway_ipc::window_of_pid(*tree, pid);
  // Negative ids are refused before the cast, so none can turn into some other window's number.
  if (!id || *id < 0) return std::nullopt;
  return static_cast<WindowId>(*id);
}

// The id from window_of goes into the criteria: window 42 sends "[con_id=42] focus". True means
// sway reported no failure for the command; whether the window holds the focus is for is_active to
// tell.
bool SwayTerminalActivator::activate(WindowId window) {
  auto answer =
      ask(socket_, Message::run_command, fmt::format("[con_id={}] focus", window), timeout_);
  if (!answer) return false;
  if (auto failure = sway_ipc::command_failure(*answer)) {
    util::log::infof("focus", "sway-ipc focus con_id={}: {}", window, util::log::outside(*failure));
    return false;
  }
  return true;
}

// Fetches a fresh tree on each call, so it sees focus changes made by the user. False also covers
// a failed request and a tree with no focused container.
bool SwayTerminalActivator::is_active(WindowId window) {
  auto tree = ask(socket_, Message::get_tree, "", timeout_);
  if (!tree) return false;
  auto focused = sway_ipc::focused(*tree);
  return focused && *focused >= 0 && static_cast<WindowId>(*focused) == window;
}

}  // namespace zoplin::platform::linux
