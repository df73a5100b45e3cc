// tmux locations of agents: checking the socket and pane an agent reports, and bringing that pane
// to the front of its session to find the process of a tmux client showing it. tmux and ps run
// as child processes with separate arguments and a time-out.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zoplin::focus::tmux {

// Past this a tmux or ps child is killed and counts as failed.
inline constexpr std::chrono::milliseconds kChildTimeout = std::chrono::seconds(5);

// Made only by parse: `socket` is an absolute path of at most 256 bytes, `pane` is "%" and digits.
struct TmuxRef {
  std::string socket;
  std::string pane;
  bool operator==(const TmuxRef&) const = default;
};

// Both values present and, trimmed of Unicode white space, of the shapes above; else nothing.
std::optional<TmuxRef> parse(const std::optional<std::string>& socket,
                             const std::optional<std::string>& pane);

// Runs `tmux -S socket args...` without input; its standard output trimmed of white space, or
// nothing when it cannot start, fails or runs out of time.
std::optional<std::string> tmux_out(const std::string& socket, const std::vector<std::string>& args,
                                    std::chrono::milliseconds timeout = kChildTimeout);

// Selects the pane and its window, switches a client to its session and answers the process id of
// a client attached to that session, or nothing. Blocks while its children run: call it from a
// thread of its own.
std::optional<std::uint32_t> reveal(const TmuxRef& ref,
                                    std::chrono::milliseconds timeout = kChildTimeout);

}  // namespace zoplin::focus::tmux
