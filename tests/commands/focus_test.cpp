// The focus_session command through the command table, over a fake proc directory and the
// in-memory terminal activator; the raise itself is focus/'s test, the real X11 raise a desktop
// test.
#include "commands/focus.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

#include <gmock/gmock.h>

#include "command_fixture.hpp"
#include "focus/raise.hpp"
#include "sessions/manager.hpp"
#include "support/fake_proc.hpp"

namespace zoplin::commands {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

class FocusSessionCommand : public ::testing::Test {
 protected:
  platform::fake::FakeTerminalActivator& activator() {
    return platform::fake::terminal_activator(fx_.app().platform());
  }
  // Runs the main thread's queue until the line is logged (the worker runs on the pool).
  bool logged(const zoplin::test::LogCapture& log, const std::string& line) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      fx_.fake().main_thread().drain();
      auto lines = log.lines();
      if (std::find(lines.begin(), lines.end(), line) != lines.end()) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }
  void remember(const std::string& session, sessions::SessionMeta meta) {
    auto& manager = *fx_.app().set_session_manager(
        std::make_shared<sessions::SessionManager>(fx_.app().runtime().timers(), fx_.clock()));
    sessions::remember_meta(*manager.lock(), session, std::move(meta), manager.mono_now());
  }

  zoplin::test::TempDir dir_;
  zoplin::test::FakeProc proc_{dir_.path()};
  test::CommandFixture fx_;
};

TEST_F(FocusSessionCommand, TheCommandLogsWhatItCannotRaise) {
  zoplin::test::LogCapture log;
  EXPECT_EQ(fx_.call("focus_session", {{"sessionId", "nobody"}}), "ok null");
  remember("bare", {});
  EXPECT_EQ(fx_.call("focus_session", {{"sessionId", "bare"}}), "ok null");
  EXPECT_THAT(log.lines(), ElementsAre("[zoplin][focus] no meta for session=nobody",
                                       "[zoplin][focus] no ppid/tmux for session=bare"));
  EXPECT_THAT(activator().calls(), IsEmpty());
  EXPECT_EQ(fx_.call("focus_session", json::object()),
            "error invalid args `sessionId` for command `focus_session`: command focus_session "
            "missing required key sessionId");
}

TEST_F(FocusSessionCommand, TheCommandRaisesFromTheParentWhenTmuxFindsNoClient) {
  fx_.app().state<focus::FocusQueue>(focus::RaiseOptions{proc_.root()});
  proc_.add(20, 21, "zsh");
  proc_.add(21, 1, "xterm");
  activator().own(21, 900);
  // A socket where no tmux server listens: the reveal finds no client.
  remember("s1", {std::nullopt, focus::tmux::TmuxRef{(dir_.path() / "no-server").string(), "%1"},
                  focus::ancestry::record(proc_.root(), 20)});
  zoplin::test::LogCapture log;
  EXPECT_EQ(fx_.call("focus_session", {{"sessionId", "s1"}}), "ok null");
  ASSERT_TRUE(logged(log, "[zoplin][focus] activate pid=21 ok=true"));
  EXPECT_THAT(log.lines(), Contains("[zoplin][focus] tmux pane=%1 client_pid=none"));
}

// The hook ran through `sh -c` (30) under the agent (31) in a terminal (33); by the click the shell
// has exited. The walk starts at the agent; once the agent too has exited and its id went to
// another program, nothing of the lineage is raised.
TEST_F(FocusSessionCommand, TheCommandWalksFromTheFirstProcessOfTheLineageThatStillRuns) {
  fx_.app().state<focus::FocusQueue>(focus::RaiseOptions{proc_.root()});
  proc_.add(30, 31, "sh");
  proc_.add(31, 32, "claude");
  proc_.add(32, 33, "bash");
  proc_.add(33, 1, "xterm");
  activator().own(33, 900);
  remember("s1", {std::nullopt, std::nullopt, focus::ancestry::record(proc_.root(), 30)});
  proc_.remove(30);
  zoplin::test::LogCapture log;
  EXPECT_EQ(fx_.call("focus_session", {{"sessionId", "s1"}}), "ok null");
  ASSERT_TRUE(logged(log, "[zoplin][focus] activate pid=33 ok=true"));
  EXPECT_THAT(activator().calls(),
              ElementsAre("window_of 31 hint=-", "window_of 32 hint=-", "window_of 33 hint=-",
                          "activate 900", "is_active 900"));

  // The agent, its shell and the terminal are gone; their ids now belong to other programs, one
  // of which owns a window.
  proc_.remove(32);
  proc_.add(31, 1, "editor", {}, 99999);
  proc_.add(33, 1, "browser", {}, 99998);
  activator().own(31, 901);
  EXPECT_EQ(fx_.call("focus_session", {{"sessionId", "s1"}}), "ok null");
  ASSERT_TRUE(logged(log, "[zoplin][focus] no GUI ancestor found from pid=30"));
  EXPECT_THAT(activator().calls(), Not(Contains("activate 901")));
  EXPECT_EQ(activator().calls().size(), 5U);
}

}  // namespace
}  // namespace zoplin::commands
