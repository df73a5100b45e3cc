// Starting the tests' terminals and naming what Go logs of them.
#include "desktop/wayland/terminal.hpp"

#include <chrono>
#include <fstream>

#include <gtest/gtest.h>

#include "desktop/main_loop.hpp"
#include "focus/session_activator.hpp"
#include "platform/gtk/x11_terminal_activator.hpp"
#include "support/test_env.hpp"
#include "util/system.hpp"

namespace zoplin::test {

using namespace std::chrono_literals;

// A terminal is started around a small script that stands for the agent: it writes its pid to a
// file, which is read back into the Terminal. The wait for the window comes first and the one for
// the pid second. Both only record a failure, so the Terminal is returned either way, with agent
// still 0 if no pid came.
Terminal start_terminal(std::vector<std::string> argv, const std::filesystem::path& pid_file,
                        const std::function<bool(const Terminal&)>& shown) {
  const std::string shell = pid_file.string() + ".sh";
  // exec puts sleep in the shell's place under the same pid, so the number written stays that of a
  // running process.
  write_file(shell, "#!/bin/sh\necho $$ > " + pid_file.string() + "\nexec sleep 600\n");
  std::filesystem::permissions(shell, std::filesystem::perms::owner_all);
  // A last argument "--run=" becomes "--run=<script>", while {"foot"} gains the script as a second
  // argument.
  if (!argv.empty() && argv.back().ends_with("="))
    argv.back() += shell;
  else
    argv.push_back(shell);
  const std::string output = pid_file.string() + ".log";
  Terminal t{Background(argv, -1, output)};
  EXPECT_TRUE(run_until([&] { return shown(t); }, 10s))
      << argv[0] << "'s window did not show; it printed: " << read_file(output);
  EXPECT_TRUE(run_until(
      [&] {
        // The file is opened afresh on each try; while it is missing or empty, the read leaves
        // agent at 0.
        std::ifstream(pid_file) >> t.agent;
        return t.agent != 0;
      },
      10s));
  return t;
}

std::unique_ptr<platform::TerminalActivator> activator_of_the_session() {
  const focus::Environment env = [](const char* name) { return util::env_var(name); };
  return focus::session_activator(
      focus::compositor_of(env), env, [](std::optional<std::string> why) {
        return std::make_unique<platform::gtk::X11TerminalActivator>(std::move(why));
      });
}

std::string activated_line(std::uint32_t pid, bool ok) {
  return "[zoplin][focus] activate pid=" + std::to_string(pid) + " ok=" + (ok ? "true" : "false");
}

}  // namespace zoplin::test
