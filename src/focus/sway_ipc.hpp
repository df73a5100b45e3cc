// sway's IPC (the i3 protocol): a message is "i3-ipc", its payload's length and its type as
// 32-bit numbers in the host's order, then the payload; the answer comes framed the same way.
// Also the reading of the layout tree sway gives for GET_TREE.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/json.hpp"
#include "util/result.hpp"

namespace zoplin::focus::sway_ipc {

enum class Message : std::uint32_t { run_command = 0, get_tree = 4 };

// The message's bytes on the wire.
std::string frame(Message type, std::string_view payload);

// Sends one message to the socket at `path` and answers the payload of the reply, which must be
// of the same type; an error when the socket cannot be reached, the reply is malformed or longer
// than sway's largest tree could be, or nothing came before `deadline`.
Result<std::string> call(const std::string& path, Message type, std::string_view payload,
                         std::chrono::steady_clock::time_point deadline);

// The id of the first window (a view: a node with a process id) of the process `pid`, in the
// tree's order; native and XWayland windows alike.
std::optional<std::int64_t> window_of_pid(const util::json& tree, std::uint32_t pid);
// The id of the node that holds the focus.
std::optional<std::int64_t> focused(const util::json& tree);
// A RUN_COMMAND answer ([{"success":true}, …]): empty when every command succeeded, else the
// first error sway gave.
std::optional<std::string> command_failure(const util::json& answer);

}  // namespace zoplin::focus::sway_ipc
