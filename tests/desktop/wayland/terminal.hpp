// The terminals Go raises in the Wayland tests, and the activator the program would choose in the
// session, from its environment.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/terminal_activator.hpp"
#include "support/x_session.hpp"

namespace zoplin::test {

// A terminal window and the shell inside it, which stands for the agent.
struct Terminal {
  Background process;
  std::uint32_t agent = 0;
  std::uint32_t pid() const { return static_cast<std::uint32_t>(process.pid()); }
};

// Runs `argv`, a terminal given the program to run in it as its last argument (or at the end of
// its last one, an option ending in "="): a shell script that writes its pid to `pid_file`.
// Expects the pid and `shown` (the terminal's window is there) within ten seconds.
Terminal start_terminal(std::vector<std::string> argv, const std::filesystem::path& pid_file,
                        const std::function<bool(const Terminal&)>& shown);

// The session's activator, chosen from its environment as at start.
std::unique_ptr<platform::TerminalActivator> activator_of_the_session();

// The line Go logs when it asked for the window of `pid`.
std::string activated_line(std::uint32_t pid, bool ok);

}  // namespace zoplin::test
