// Windows by process id through GET_TREE, focused by container id through RUN_COMMAND.
#include "focus/sway_terminal_activator.hpp"

#include <fmt/format.h>

#include "focus/sway_ipc.hpp"
#include "util/log.hpp"

namespace zoplin::focus {
namespace {

using platform::Deadline;
using platform::FoundWindow;
using sway_ipc::Message;

// The answer of one message read as JSON; a failure is logged with what was asked.
Result<util::json> ask(const std::string& socket, Message type, std::string_view payload,
                       Deadline deadline) {
  // Both kinds of failure are logged here, so callers need only pass the error on or answer false.
  auto answer = sway_ipc::call(socket, type, payload, deadline);
  if (!answer) {
    util::log::infof("focus", "sway-ipc {}: {}", type == Message::get_tree ? "tree" : "command",
                     answer.error());
    return Err{answer.error()};
  }
  auto parsed = util::jsonx::parse(*answer);
  if (!parsed) {
    util::log::infof("focus", "sway-ipc: the answer is not JSON");
    return Err{"the answer is not JSON"};
  }
  return std::move(*parsed);
}

}  // namespace

Result<std::optional<FoundWindow>> SwayTerminalActivator::first_window(
    const std::vector<platform::Candidate>& chain, Deadline deadline) {
  // One tree serves the whole chain. The chain's order decides, not the tree's: the first
  // candidate with a window wins even if a later one's window stands earlier in the layout.
  TRY_ASSIGN(auto tree, ask(socket_, Message::get_tree, "", deadline));
  for (const auto& c : chain) {
    auto id = sway_ipc::window_of_pid(tree, c.pid);
    // A negative id is skipped before the conversion to WindowId.
    if (id && *id >= 0) return std::optional<FoundWindow>(FoundWindow{c.pid, WindowId(*id)});
  }
  // Success with nothing inside means that sway answered but no candidate owns a window; a failed
  // request returns an error instead.
  return std::optional<FoundWindow>();
}

bool SwayTerminalActivator::activate(WindowId window, Deadline deadline) {
  // Window 42 gives the command "[con_id=42] focus".
  auto answer =
      ask(socket_, Message::run_command, fmt::format("[con_id={}] focus", window), deadline);
  if (!answer) return false;
  if (auto failure = sway_ipc::command_failure(*answer)) {
    util::log::infof("focus", "sway-ipc focus con_id={}: {}", window, util::log::outside(*failure));
    return false;
  }
  // True says that sway accepted the command, not that the window has the focus; is_active finds
  // that out.
  return true;
}

bool SwayTerminalActivator::is_active(WindowId window, Deadline deadline) {
  // A fresh tree on each call, as the focus may have moved since the last one. A failed request
  // reads as not active.
  auto tree = ask(socket_, Message::get_tree, "", deadline);
  if (!tree) return false;
  auto focused = sway_ipc::focused(*tree);
  // The sign is tested before the cast, so a negative id cannot turn into a value equal to
  // `window`.
  return focused && *focused >= 0 && static_cast<WindowId>(*focused) == window;
}

}  // namespace zoplin::focus
