// focus_session and the raise of the nearest window-owning ancestor, over a fake proc directory
// and the in-memory terminal activator; the real X11 raise is a desktop test.
#include "commands/focus.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

#include <gmock/gmock.h>

#include "command_fixture.hpp"
#include "sessions/manager.hpp"
#include "support/fake_proc.hpp"

namespace zoplin::commands {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

class Focus : public ::testing::Test {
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

TEST_F(Focus, RaisesTheFirstAncestorThatOwnsAWindow) {
  proc_.add(10, 11, "claude");
  proc_.add(11, 12, "zsh");
  proc_.add(12, 1, "xterm");
  activator().own(12, 900);
  zoplin::test::LogCapture log;
  EXPECT_TRUE(focus_gui_ancestor(fx_.app(), 10, proc_.root()));
  EXPECT_THAT(activator().calls(),
              ElementsAre("window_of 10 hint=-", "window_of 11 hint=-", "window_of 12 hint=-",
                          "activate 900", "is_active 900"));
  EXPECT_THAT(log.lines(), ElementsAre("[zoplin][focus] activate pid=12 ok=true"));
}

TEST_F(Focus, PrefersTheWindowTheProcessWasStartedIn) {
  proc_.add(10, 11, "claude", {"WINDOWID=901"});
  proc_.add(11, 1, "xterm");
  activator().add_client(901);
  activator().own(11, 900);
  EXPECT_TRUE(focus_gui_ancestor(fx_.app(), 10, proc_.root()));
  EXPECT_THAT(activator().calls(),
              ElementsAre("window_of 10 hint=901", "activate 901", "is_active 901"));
}

TEST_F(Focus, EndsWithTheNoAncestorLineWhenNothingOwnsAWindow) {
  proc_.chain(100, 20, 1);
  zoplin::test::LogCapture log;
  EXPECT_FALSE(focus_gui_ancestor(fx_.app(), 100, proc_.root()));
  EXPECT_EQ(activator().calls().size(), 12U);
  EXPECT_THAT(log.lines(), ElementsAre("[zoplin][focus] no GUI ancestor found from pid=100"));

  // The first process's parent is init: no lookup at all.
  EXPECT_FALSE(focus_gui_ancestor(fx_.app(), 1, proc_.root()));
  EXPECT_EQ(activator().calls().size(), 12U);
  EXPECT_THAT(log.lines(), Contains("[zoplin][focus] no GUI ancestor found from pid=1"));
}

TEST_F(Focus, AnActivationTheWindowManagerRefusesAnswersFalse) {
  proc_.add(10, 1, "xterm");
  activator().own(10, 900);
  activator().set_window_manager(false);
  zoplin::test::LogCapture log;
  EXPECT_FALSE(focus_gui_ancestor(fx_.app(), 10, proc_.root()));
  EXPECT_THAT(log.lines(), ElementsAre("[zoplin][focus] activate pid=10 ok=false"));
}

// A window manager that takes the request and only marks the window urgent (sway with an X11
// client, or focus-stealing prevention) has raised nothing: the check that follows says so.
TEST_F(Focus, ARequestTakenWithoutTheWindowComingUpIsNotARaise) {
  proc_.add(10, 1, "xterm");
  activator().own(10, 900);
  activator().set_follows_requests(false);
  zoplin::test::LogCapture log;
  EXPECT_FALSE(focus_gui_ancestor(fx_.app(), 10, proc_.root()));
  EXPECT_THAT(log.lines(), ElementsAre("[zoplin][focus] activate pid=10 ok=false"));
  const auto calls = activator().calls();
  EXPECT_THAT(calls, Contains("activate 900"));
  // Asked again while the window manager might still be working, then given up.
  EXPECT_GT(std::count(calls.begin(), calls.end(), "is_active 900"), 1);
}

// Where the compositor offers no way to raise a native window, the first walk that finds none
// says which method was tried and why, once a run; a window it can reach is still raised.
TEST_F(Focus, AWindowNoMethodCanReachIsExplainedOnceARun) {
  proc_.add(10, 1, "foot");
  proc_.add(20, 1, "xterm");
  activator().own(20, 900);
  activator().set_unreachable("no raise here");
  zoplin::test::LogCapture log;
  EXPECT_FALSE(focus_gui_ancestor(fx_.app(), 10, proc_.root()));
  EXPECT_FALSE(focus_gui_ancestor(fx_.app(), 10, proc_.root()));
  EXPECT_TRUE(focus_gui_ancestor(fx_.app(), 20, proc_.root()));
  EXPECT_THAT(log.lines(), ElementsAre("[zoplin][focus] no GUI ancestor found from pid=10",
                                       "[zoplin][focus] tried fake: no raise here",
                                       "[zoplin][focus] no GUI ancestor found from pid=10",
                                       "[zoplin][focus] activate pid=20 ok=true"));
}

TEST_F(Focus, FromAnotherThreadTheWindowCallsRunOnTheMainThread) {
  proc_.add(10, 1, "xterm");
  activator().own(10, 900);
  std::atomic<int> answer{-1};
  std::thread worker([&] { answer = focus_gui_ancestor(fx_.app(), 10, proc_.root()) ? 1 : 0; });
  while (answer == -1) {
    fx_.fake().main_thread().drain();
    std::this_thread::sleep_for(1ms);
  }
  worker.join();
  EXPECT_EQ(answer, 1);
  EXPECT_GE(fx_.fake().main_thread().posts(), 1U);
}

TEST_F(Focus, TheCommandLogsWhatItCannotRaise) {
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

TEST_F(Focus, TheCommandRaisesFromTheParentWhenTmuxFindsNoClient) {
  fx_.app().manage(std::make_shared<FocusQueue>(proc_.root()));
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
TEST_F(Focus, TheCommandWalksFromTheFirstProcessOfTheLineageThatStillRuns) {
  fx_.app().manage(std::make_shared<FocusQueue>(proc_.root()));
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

TEST(FocusQueue, ANewerRequestReplacesTheWaitingOne) {
  FocusQueue queue;
  EXPECT_TRUE(queue.offer({"a", std::nullopt, std::nullopt}));  // the caller starts the worker
  EXPECT_FALSE(queue.offer({"b", std::nullopt, std::nullopt}));
  EXPECT_FALSE(queue.offer({"c", std::nullopt, std::nullopt}));
  auto first = queue.next();  // the worker takes the newest one
  ASSERT_TRUE(first);
  EXPECT_EQ(first->session_id, "c");
  EXPECT_FALSE(queue.offer({"d", std::nullopt, std::nullopt}));  // the worker still runs
  EXPECT_EQ(queue.next()->session_id, "d");
  EXPECT_FALSE(queue.next());                                   // the worker ends here
  EXPECT_TRUE(queue.offer({"e", std::nullopt, std::nullopt}));  // so the next request starts one
}

}  // namespace
}  // namespace zoplin::commands
