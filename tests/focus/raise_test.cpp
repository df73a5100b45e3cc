// The raise of the nearest window-owning ancestor over a fake proc directory: with the in-memory
// activator (the display's kind, whose calls run on the main thread), and with sway's IPC client
// against stand-in sockets that answer slowly or never, which must hold neither the main thread
// nor the Go past its deadline. The real X11 raise is a desktop test.
#include "focus/raise.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <iostream>
#include <thread>

#include <gmock/gmock.h>

#include "focus/sway_ipc.hpp"
#include "focus/sway_terminal_activator.hpp"
#include "ipc_peer.hpp"
#include "runtime/runtime.hpp"
#include "sessions/manager.hpp"
#include "support/fake_app.hpp"
#include "support/fake_proc.hpp"
#include "util/json.hpp"

namespace zoplin::focus {
namespace {

using namespace std::chrono_literals;
using test::u32;
using Clock = std::chrono::steady_clock;
using ::testing::Contains;
using ::testing::ElementsAre;

class Raise : public ::testing::Test {
 protected:
  platform::fake::FakeTerminalActivator& activator() {
    return platform::fake::terminal_activator(app_.app().platform());
  }
  RaiseOptions options() const { return {proc_.root()}; }

  zoplin::test::TempDir dir_;
  zoplin::test::FakeProc proc_{dir_.path()};
  zoplin::test::FakeApp app_;
};

TEST_F(Raise, RaisesTheFirstAncestorThatOwnsAWindow) {
  proc_.add(10, 11, "claude");
  proc_.add(11, 12, "zsh");
  proc_.add(12, 1, "xterm");
  activator().own(12, 900);
  zoplin::test::LogCapture log;
  EXPECT_TRUE(focus_gui_ancestor(app_.app(), 10, options()));
  EXPECT_THAT(activator().calls(),
              ElementsAre("window_of 10 hint=-", "window_of 11 hint=-", "window_of 12 hint=-",
                          "activate 900", "is_active 900"));
  EXPECT_THAT(log.lines(), ElementsAre("[zoplin][focus] activate pid=12 ok=true"));
}

TEST_F(Raise, PrefersTheWindowTheProcessWasStartedIn) {
  proc_.add(10, 11, "claude", {"WINDOWID=901"});
  proc_.add(11, 1, "xterm");
  activator().add_client(901);
  activator().own(11, 900);
  EXPECT_TRUE(focus_gui_ancestor(app_.app(), 10, options()));
  EXPECT_THAT(activator().calls(),
              ElementsAre("window_of 10 hint=901", "activate 901", "is_active 901"));
}

TEST_F(Raise, EndsWithTheNoAncestorLineWhenNothingOwnsAWindow) {
  proc_.chain(100, 20, 1);
  zoplin::test::LogCapture log;
  EXPECT_FALSE(focus_gui_ancestor(app_.app(), 100, options()));
  EXPECT_EQ(activator().calls().size(), 12U);
  EXPECT_THAT(log.lines(), ElementsAre("[zoplin][focus] no GUI ancestor found from pid=100"));

  // The first process's parent is init: no lookup at all.
  EXPECT_FALSE(focus_gui_ancestor(app_.app(), 1, options()));
  EXPECT_EQ(activator().calls().size(), 12U);
  EXPECT_THAT(log.lines(), Contains("[zoplin][focus] no GUI ancestor found from pid=1"));
}

TEST_F(Raise, AnActivationTheWindowManagerRefusesAnswersFalse) {
  proc_.add(10, 1, "xterm");
  activator().own(10, 900);
  activator().set_window_manager(false);
  zoplin::test::LogCapture log;
  EXPECT_FALSE(focus_gui_ancestor(app_.app(), 10, options()));
  EXPECT_THAT(log.lines(), ElementsAre("[zoplin][focus] activate pid=10 ok=false"));
}

// A window manager that takes the request and only marks the window urgent (sway with an X11
// client, or focus-stealing prevention) has raised nothing: the check that follows says so.
TEST_F(Raise, ARequestTakenWithoutTheWindowComingUpIsNotARaise) {
  proc_.add(10, 1, "xterm");
  activator().own(10, 900);
  activator().set_follows_requests(false);
  zoplin::test::LogCapture log;
  EXPECT_FALSE(focus_gui_ancestor(app_.app(), 10, options()));
  EXPECT_THAT(log.lines(), ElementsAre("[zoplin][focus] activate pid=10 ok=false"));
  const auto calls = activator().calls();
  EXPECT_THAT(calls, Contains("activate 900"));
  // Asked again while the window manager might still be working, then given up.
  EXPECT_GT(std::count(calls.begin(), calls.end(), "is_active 900"), 1);
}

// Where the compositor offers no way to raise a native window, the first walk that finds none
// says which method was tried and why, once a run; a window it can reach is still raised.
TEST_F(Raise, AWindowNoMethodCanReachIsExplainedOnceARun) {
  proc_.add(10, 1, "foot");
  proc_.add(20, 1, "xterm");
  activator().own(20, 900);
  activator().set_unreachable("no raise here");
  zoplin::test::LogCapture log;
  EXPECT_FALSE(focus_gui_ancestor(app_.app(), 10, options()));
  EXPECT_FALSE(focus_gui_ancestor(app_.app(), 10, options()));
  EXPECT_TRUE(focus_gui_ancestor(app_.app(), 20, options()));
  EXPECT_THAT(log.lines(), ElementsAre("[zoplin][focus] no GUI ancestor found from pid=10",
                                       "[zoplin][focus] tried fake: no raise here",
                                       "[zoplin][focus] no GUI ancestor found from pid=10",
                                       "[zoplin][focus] activate pid=20 ok=true"));
}

TEST_F(Raise, FromAnotherThreadTheWindowCallsRunOnTheMainThread) {
  proc_.add(10, 1, "xterm");
  activator().own(10, 900);
  std::atomic<int> answer{-1};
  std::thread worker([&] { answer = focus_gui_ancestor(app_.app(), 10, options()) ? 1 : 0; });
  while (answer == -1) {
    app_.main_thread().drain();
    std::this_thread::sleep_for(1ms);
  }
  worker.join();
  EXPECT_EQ(answer, 1);
  EXPECT_GE(app_.main_thread().posts(), 1U);
}

// A sway socket that answers every message `delay` late, or never: its tree holds one window, of
// process 111 (container 7), which takes the focus when asked.
struct SlowSway {
  std::optional<std::chrono::milliseconds> delay;
  std::atomic<int> connections{0};
  std::atomic<bool> focused{false};
  zoplin::test::IpcPeer peer{[this](int fd) { serve(fd); }};

  json tree() const {
    json view{{"id", 7}, {"type", "con"}, {"pid", 111}, {"focused", focused.load()}};
    return json{{"id", 1}, {"type", "root"}, {"nodes", json::array({view})}};
  }
  void serve(int fd) {
    ++connections;
    const std::string header = zoplin::test::IpcPeer::read_n(fd, 14);
    if (header.size() != 14) return;
    const std::uint32_t type = u32(header, 10);
    const std::string payload = zoplin::test::IpcPeer::read_n(fd, u32(header, 6));
    peer.record(std::to_string(type) + " " + payload);
    if (!delay) {
      // Accepted and read, never answered: the connection stays open until the client gives up.
      zoplin::test::IpcPeer::read_n(fd, 1);
      return;
    }
    std::this_thread::sleep_for(*delay);
    std::string answer = tree().dump();
    if (type == 0) {
      focused = payload == "[con_id=7] focus";
      answer = json::array({{{"success", focused.load()}}}).dump();
    }
    zoplin::test::IpcPeer::write_all(fd,
                                     sway_ipc::frame(static_cast<sway_ipc::Message>(type), answer));
  }
};

// Go for an agent a dozen processes below its terminal (100 → … → 111) under sway: whether the
// compositor answers slowly or never, the main thread is never handed its work and a task posted
// to it right after Go runs at once; Go ends with its line within the deadline, having read the
// window list once.
TEST_F(Raise, ASlowOrSilentCompositorHoldsNeitherTheMainThreadNorGoPastItsDeadline) {
  struct Case {
    const char* name;
    std::optional<std::chrono::milliseconds> delay;
    const char* line;
    std::vector<std::string> requests;
  };
  const Case cases[] = {
      {"never answers", std::nullopt, "[zoplin][focus] no GUI ancestor found from pid=100", {"4 "}},
      {"answers in 100 ms",
       100ms,
       "[zoplin][focus] activate pid=111 ok=true",
       {"4 ", "0 [con_id=7] focus", "4 "}},
  };
  proc_.chain(100, 12, 1);
  app_.app().set_runtime(std::make_shared<runtime::Runtime>());
  auto& sessions = *app_.app().set_session_manager(std::make_shared<sessions::SessionManager>(
      app_.app().runtime().timers(), app_.app().clock()));
  sessions::remember_meta(*sessions.lock(), "s1",
                          {std::nullopt, std::nullopt, ancestry::record(proc_.root(), 100)},
                          sessions.mono_now());
  app_.app().state<FocusQueue>(options());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SlowSway sway{c.delay};
    app_.app().platform().terminal_activator =
        std::make_unique<SwayTerminalActivator>(sway.peer.path());
    zoplin::test::LogCapture log;
    const std::size_t posts_before = app_.main_thread().posts();

    const auto go = Clock::now();
    focus_session(app_.app(), "s1");
    // Another thread hands the main thread a task (as the daemon does with a card) right after Go.
    std::atomic<bool> ran{false};
    Clock::time_point posted;
    Clock::time_point run_at;
    std::thread other([&] {
      posted = Clock::now();
      app_.main_thread().post_main([&] {
        run_at = Clock::now();
        ran = true;
      });
    });
    std::optional<Clock::duration> ended;
    // The test's thread is the main loop: it runs what is posted until Go's line, or 10 s.
    while (Clock::now() - go < 10s) {
      app_.main_thread().drain();
      if (!ended && log.contains(c.line)) ended = Clock::now() - go;
      if (ended && ran) break;
      std::this_thread::sleep_for(1ms);
    }
    other.join();
    ASSERT_TRUE(ran);
    const auto delay = std::chrono::duration_cast<std::chrono::milliseconds>(run_at - posted);
    std::cout << "sway " << c.name << ": main-thread task ran " << delay.count()
              << " ms after it was posted\n";
    EXPECT_LT(delay, 100ms);
    // Nothing of Go's was posted: only the task.
    EXPECT_EQ(app_.main_thread().posts(), posts_before + 1);
    ASSERT_TRUE(ended) << "no line " << c.line;
    std::cout << "sway " << c.name << ": Go ended after "
              << std::chrono::duration_cast<std::chrono::milliseconds>(*ended).count() << " ms\n";
    EXPECT_LT(*ended, kGoBudget + 500ms);
    EXPECT_EQ(sway.peer.requests(), c.requests);
  }
  app_.app().runtime().shutdown();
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
}  // namespace zoplin::focus
