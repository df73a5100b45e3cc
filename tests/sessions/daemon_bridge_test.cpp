// The daemon's session calls reaching the session handlers.
#include "sessions/daemon_bridge.hpp"

#include <stdexcept>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sessions/session_fixture.hpp"

namespace zoplin::sessions {
namespace {

using namespace std::chrono_literals;

// Calls the daemon's session interface directly and checks what the session handlers leave behind:
// waits, metadata, events and log lines. The first test takes one session from start to end and
// adds a ready report; the second makes the main thread fail under a handler.
class DaemonSide : public test::SessionFixture {
 protected:
  AppSessionEvents events_{app()};
};

TEST_F(DaemonSide, EachCallReachesItsHandler) {
  set_setting("enabled_sources", R"(["claude_code","codex"])");
  const focus::tmux::TmuxRef pane{"/tmp/tmux-1000/default", "%3"};
  const focus::ancestry::Lineage process{42, {{42, 1042}, {41, 1041}}};
  events_.on_wait_start("s1", "app", process, pane, "claude_code");
  EXPECT_TRUE(manager_->has_active_waits());
  EXPECT_EQ(manager_->session_meta("s1"), (SessionMeta{"app", pane, process}));
  // Three seconds let the trigger run, so the overlay is shown and the later end has something to
  // notify.
  timers_.advance(3s);
  events_.on_agent_blocked("s1", "need input");
  events_.on_wait_end("s1");
  events_.on_agent_ready("codex", std::nullopt, focus::ancestry::Lineage{9, {}});
  EXPECT_FALSE(manager_->has_active_waits());
  EXPECT_THAT(event_names(),
              ::testing::ElementsAre("overlay:show", "agent:blocked", "wait:ended", "wait:ended"));
  // The last event is from the ready report: without a project it takes the capitalised source,
  // and the id joins source and process, "codex-9".
  EXPECT_EQ(last_payload("wait:ended"), R"({"project":"Codex","session_id":"codex-9"})");
}

// A main thread that can no longer take work, as a desktop loop that went away mid-call.
class BrokenMainThread final : public platform::MainThread {
 public:
  bool on_main_thread() const override { return false; }
  void quit() override {}

 protected:
  bool post_impl(Task) override { throw std::runtime_error("loop gone"); }
};

TEST_F(DaemonSide, AFailureInsideAHandlerIsLoggedAndStopsThere) {
  // Work posted to the main thread now throws inside the handler, and the bridge has to keep that
  // from its caller.
  app().platform().main_thread = std::make_unique<BrokenMainThread>();
  set_setting("enabled_sources", R"(["codex"])");
  EXPECT_NO_THROW(events_.on_agent_ready("codex", "app", focus::ancestry::Lineage{1, {}}));
  EXPECT_TRUE(log_.contains("[zoplin][session] agent/ready failed: loop gone"));
}

}  // namespace
}  // namespace zoplin::sessions
