// Wait starts, ends, ready and blocked agents as the session handlers record them.
#include "sessions/handlers.hpp"

#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "daemon/server.hpp"
#include "sessions/session_fixture.hpp"

namespace zoplin::sessions {
namespace {

using namespace std::chrono_literals;
using platform::TrayIcon;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// Drives the session handlers directly, with timers moved by hand, and checks the stored waits,
// emitted events, tray icons and log lines. A start opens a wait and a countdown; when that runs
// out, a trigger decides whether the overlay is shown, and the end closes the row and notifies
// only if the trigger bound the wait to the overlay. Advancing the timers also moves the time
// written to the rows, so timestamps and durations can be compared exactly. Ready and blocked
// reports go through the same fixture but open no waits of their own.
const focus::tmux::TmuxRef kPane{"/tmp/tmux-1000/default", "%3"};
// The hook's shell and the agent above it, as the route records them.
const focus::ancestry::Lineage kProcess{4242, {{4242, 9001}, {4240, 9000}}};

class Sessions : public test::SessionFixture {
 protected:
  // Each start made here carries the same pane and process, so tests that need a start without
  // them call on_wait_start() themselves.
  void start(const std::string& session, std::optional<std::string> project = std::nullopt,
             const std::string& source = "claude_code") {
    on_wait_start(app(), session, std::move(project), kProcess, kPane, source);
  }
};

TEST_F(Sessions, ARepeatedStartKeepsOneRowAndRestartsTheCountdown) {
  add_ready_card("c1");
  start("s1", "app");
  timers_.advance(2s);
  start("s1");
  timers_.advance(2s);  // 4 s after the first start, 2 s after the second
  EXPECT_THAT(event_names(), IsEmpty());
  // This makes three seconds since the second start, the full delay, so the countdown began anew.
  timers_.advance(1s);
  EXPECT_THAT(event_names(), ElementsAre("overlay:show"));

  auto rows = waits();
  ASSERT_THAT(rows, SizeIs(1));
  EXPECT_EQ(rows[0].session_id, "s1");
  EXPECT_EQ(rows[0].source, "claude_code");
  // The row keeps the time of the first start; the repeat came at 10:00:02.
  EXPECT_EQ(rows[0].started_at, "2026-03-01T10:00:00+00:00");
  EXPECT_THAT(rows[0].id, ::testing::StartsWith("wait-"));
  EXPECT_THAT(lines_with("wait/start"),
              ElementsAre("[zoplin][session] wait/start session=s1 new=true delay=3s",
                          "[zoplin][session] wait/start session=s1 new=false delay=3s"));

  // After the trigger has run, a further start never shows a second card for the same wait.
  start("s1");
  // The trigger runs again but finds the overlay taken, so it only logs that it is busy.
  timers_.advance(3s);
  EXPECT_THAT(event_names(), ElementsAre("overlay:show"));
  EXPECT_THAT(lines_with("overlay busy"), SizeIs(1));
}

TEST_F(Sessions, AStartWithoutAProjectKeepsTheWaitsProjectButNotTheMetadatas) {
  start("s1", "app");
  on_wait_start(app(), "s1", std::nullopt, std::nullopt, std::nullopt, "claude_code");
  // The second start replaced the metadata whole. Empty metadata still differs from none, which is
  // what an unknown session gives on the next line.
  EXPECT_EQ(manager_->session_meta("s1"), (SessionMeta{std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(manager_->session_meta("other"), std::nullopt);

  timers_.advance(3s);  // no card: the wait still binds the overlay and so notifies at its end
  on_wait_end(app(), "s1");
  // The project comes from the wait, which still has "app" although the metadata has lost it.
  EXPECT_EQ(last_payload("wait:ended"), R"({"project":"app","session_id":"s1"})");
}

TEST_F(Sessions, ARepeatedStartWithAnotherProjectRelabelsTheWaitAndTheMetadata) {
  start("s1", "alpha");
  timers_.advance(3s);  // bound
  start("s1", "beta");
  EXPECT_EQ(manager_->session_meta("s1"), (SessionMeta{"beta", kPane, kProcess}));
  ASSERT_THAT(waits(), SizeIs(1));
  on_wait_end(app(), "s1");
  // The event carries the latest label, even though the wait was bound while it was still called
  // "alpha".
  EXPECT_EQ(last_payload("wait:ended"), R"({"project":"beta","session_id":"s1"})");
}

TEST_F(Sessions, MetadataFollowsTheLatestStart) {
  start("s1", "app");
  EXPECT_EQ(manager_->session_meta("s1"), (SessionMeta{"app", kPane, kProcess}));
  on_wait_end(app(), "s1");
  EXPECT_EQ(manager_->session_meta("s1"), (SessionMeta{"app", kPane, kProcess}));  // kept after end
}

TEST_F(Sessions, AnEndBeforeTheDelayCancelsTheTriggerAndClosesTheRow) {
  add_ready_card("c1");
  start("s1");
  timers_.advance(1500ms);
  on_wait_end(app(), "s1");
  // An hour is far beyond the delay, so a trigger left behind by the end would show itself here.
  timers_.advance(1h);

  EXPECT_THAT(event_names(), IsEmpty());
  EXPECT_THAT(lines_with("[zoplin][trigger]"), IsEmpty());
  EXPECT_EQ(timers_.pending(), 0u);
  auto rows = waits();
  ASSERT_THAT(rows, SizeIs(1));
  // The end is 1.5 s after the start, and the fraction is written out; whole seconds, as in the
  // start time, have none.
  EXPECT_EQ(rows[0].ended_at, "2026-03-01T10:00:01.500+00:00");
  EXPECT_EQ(rows[0].duration_ms, 1500);
  EXPECT_EQ(rows[0].card_shown, 0);
  EXPECT_TRUE(log_.contains("[zoplin][session] wait/end session=s1 (finalized, no notify)"));
  EXPECT_FALSE(manager_->has_active_waits());
}

TEST_F(Sessions, ACancelAfterTheTimerFiredNeverStartsTheDecision) {
  add_ready_card("c1");
  start("s1");
  // Firing and running are separate steps here, which opens the gap where a cancel comes too late
  // to stop the timer. The callback itself has to notice that it was cancelled.
  timers_.fire(3s);  // fired; its callback waits for a thread
  on_wait_end(app(), "s1");
  timers_.run_fired();
  EXPECT_THAT(lines_with("[zoplin][trigger]"), IsEmpty());  // not even "Stop won race"
  EXPECT_THAT(event_names(), IsEmpty());

  // A newer start wins over a fired timer the same way: only its own trigger decides.
  start("s2");
  timers_.fire(3s);
  start("s2");
  // This runs the first start's callback, which must do nothing now that a second start has its
  // own countdown.
  timers_.run_fired();
  EXPECT_THAT(lines_with("[zoplin][trigger]"), IsEmpty());
  timers_.advance(3s);
  EXPECT_THAT(lines_with("[zoplin][trigger]"), SizeIs(1));
}

TEST_F(Sessions, AnEndAfterTheTriggerNotifiesAndSetsTheTrayReady) {
  add_ready_card("c1");
  start("s1", "app");
  timers_.advance(3s);
  on_wait_end(app(), "s1");

  EXPECT_THAT(event_names(), ElementsAre("overlay:show", "wait:ended"));
  EXPECT_EQ(last_payload("wait:ended"), R"({"project":"app","session_id":"s1"})");
  EXPECT_THAT(fx_.tray().icons(),
              ElementsAre(TrayIcon::waiting, TrayIcon::waiting, TrayIcon::ready));
  EXPECT_TRUE(log_.contains("[zoplin][session] wait/end session=s1 (triggered → wait:ended)"));
  // The end gives up ownership of the overlay without taking the card away.
  EXPECT_EQ(manager_->lock()->overlay_owner, std::nullopt);
  EXPECT_TRUE(overlay_->current().has_value());  // the card stays until the page dismisses it
  EXPECT_EQ(waits()[0].duration_ms, 3000);
}

TEST_F(Sessions, AnEndAfterDoNotDisturbSuppressedTheTriggerEmitsNothing) {
  add_ready_card("c1");
  dnd_on();
  start("s1");
  timers_.advance(3s);
  // The end goes by what the trigger decided, not by the setting at that moment: the wait was
  // never bound, so nothing is emitted.
  set_setting("dnd_until", "null");  // even with do-not-disturb over by the end
  on_wait_end(app(), "s1");
  EXPECT_THAT(event_names(), IsEmpty());
  EXPECT_THAT(fx_.tray().icons(), IsEmpty());
  EXPECT_EQ(waits()[0].outcome, "dnd");
  EXPECT_TRUE(log_.contains("(finalized, no notify)"));
}

TEST_F(Sessions, AnUnknownEndIsANoOp) {
  on_wait_end(app(), "nobody");
  EXPECT_TRUE(log_.contains("[zoplin][session] wait/end unknown session=nobody (no-op)"));
  EXPECT_THAT(waits(), IsEmpty());
}

TEST_F(Sessions, IdsAndSourcesCannotForgeOrBreakLogLines) {
  // The id tries to start a log line of its own with a line break and to colour it with an escape
  // character.
  const std::string forged = "a\r\n[zoplin] daemon failed: \x1b[31mowned";
  start(forged, std::nullopt, "claude_code");
  on_wait_end(app(), forged);
  // With 300 more characters the id alone would pass the 200 checked below, so it has to be cut
  // for the log.
  on_wait_end(app(), forged + std::string(300, 'z'));
  // The source reaches the log too, and from a different handler.
  on_agent_ready(app(), "x\ny", std::nullopt, focus::ancestry::Lineage{7, {}});
  for (const auto& line : log_.lines()) {
    SCOPED_TRACE(line);
    EXPECT_EQ(line.find_first_of("\r\n\x1b"), std::string::npos);
    EXPECT_LT(line.size(), 200u);
  }
  EXPECT_TRUE(log_.contains(
      "wait/end session=a\\r\\n[zoplin] daemon failed: \\x1b[31mowned (finalized, no notify)"));
  EXPECT_TRUE(log_.contains("(source 'x\\ny' disabled)"));
}

// A full disk must not pass in silence: the hook's answer stays the same, but each failed write
// is logged (at most a line a minute) and shown as the daemon error until a write succeeds.
TEST_F(Sessions, FailedWritesAreLoggedRateLimitedAndShownUntilOneSucceeds) {
  {
    auto conn = fx_.db().conn();
    ASSERT_TRUE(conn->execute(
        "CREATE TRIGGER full BEFORE INSERT ON waits BEGIN SELECT RAISE(FAIL, 'database or disk is "
        "full'); END"));
  }
  // The timers do not move between these five starts, so their failures fall within one minute and
  // share a single log line.
  for (int i = 0; i < 5; ++i) start("s" + std::to_string(i));
  auto errors = log_.errors();
  ASSERT_THAT(errors, SizeIs(1));
  EXPECT_THAT(errors[0], ::testing::StartsWith("[zoplin] daemon could not store a wait start: "));
  EXPECT_THAT(errors[0], ::testing::HasSubstr("database or disk is full"));
  ASSERT_TRUE(daemon::daemon_error());
  EXPECT_THAT(*daemon::daemon_error(), ::testing::HasSubstr("database or disk is full"));
  {
    auto conn = fx_.db().conn();
    ASSERT_TRUE(conn->execute("DROP TRIGGER full"));
  }
  // The first write that succeeds clears the error, and it adds no line to the error log.
  start("stored");
  EXPECT_EQ(daemon::daemon_error(), std::nullopt);
  EXPECT_THAT(log_.errors(), SizeIs(1));
}

TEST_F(Sessions, ADisabledSourceIsIgnoredWholly) {
  set_setting("enabled_sources", R"(["claude_code"])");
  start("s1", "app", "codex");
  EXPECT_TRUE(
      log_.contains("[zoplin][session] wait/start ignored (source 'codex' disabled) session=s1"));
  EXPECT_THAT(waits(), IsEmpty());
  EXPECT_EQ(manager_->session_meta("s1"), std::nullopt);
  EXPECT_EQ(timers_.pending(), 0u);
  // The ignored start left no wait, so its end is treated like that of an unknown session.
  on_wait_end(app(), "s1");
  EXPECT_TRUE(log_.contains("wait/end unknown session=s1"));

  on_agent_ready(app(), "codex", "app", focus::ancestry::Lineage{7, {}});
  EXPECT_TRUE(log_.contains("[zoplin][session] agent/ready ignored (source 'codex' disabled)"));
  EXPECT_THAT(event_names(), IsEmpty());
  EXPECT_EQ(manager_->session_meta("codex-7"), std::nullopt);
}

TEST_F(Sessions, TheStoredDelayDecidesWhenTheTriggerRuns) {
  struct Case {
    std::string stored;
    runtime::Duration delay;
  };
  // Quotes around a number are dropped and fractions cut, so 7.9 gives 7 s. A negative value or
  // one that is not a number falls back to 3 s.
  const Case cases[] = {{"0", 0s}, {"\"5\"", 5s}, {"7.9", 7s}, {"-1", 3s}, {"abc", 3s}};
  int n = 0;
  for (const auto& c : cases) {
    set_setting("trigger_delay_sec", c.stored);
    const std::string session = "s" + std::to_string(n++);
    start(session);
    // One nanosecond short of the delay nothing may have run yet; the advance after the checks
    // supplies the missing nanosecond.
    if (c.delay > 0s) timers_.advance(c.delay - 1ns);
    EXPECT_THAT(lines_with("session=" + session + " (Stop"), IsEmpty()) << c.stored;
    EXPECT_THAT(lines_with("session=" + session + " wait="), IsEmpty()) << c.stored;
    // A zero delay still needs an advance, by nothing, to run the timer that is already due.
    timers_.advance(c.delay > 0s ? 1ns : 0s);
    EXPECT_THAT(lines_with("session=" + session + " wait="), SizeIs(1)) << c.stored;
    // Ending the wait keeps it from still holding the overlay when the next case starts.
    on_wait_end(app(), session);
  }
}

TEST_F(Sessions, AHugeDelayIsClampedInsteadOfOverflowingTheTimer) {
  set_setting("trigger_delay_sec", "1e300");  // as nanoseconds it would wrap to a past instant
  start("s1");
  timers_.advance(24h);
  EXPECT_THAT(lines_with("[zoplin][trigger]"), IsEmpty());
  EXPECT_TRUE(log_.contains("[zoplin][session] wait/start session=s1 new=true delay=1000000s"));
  // The delay is capped at 1000000 s; 24 h are 86400 s of it, so 913600 s remain.
  timers_.advance(1000000s - 24h);
  EXPECT_THAT(lines_with("[zoplin][trigger]"), SizeIs(1));
}

TEST_F(Sessions, AgentReadyNamesTheSessionBySourceAndProcess) {
  struct Case {
    std::string source;
    std::optional<std::string> project;
    std::optional<focus::ancestry::Lineage> ppid;
    std::string payload;
  };
  // The id is the source, a dash and the process number, or 0 without a process. A missing project
  // is replaced by the source with only its first letter raised, so "claude_code" becomes
  // "Claude_code".
  const Case cases[] = {
      {"codex", std::nullopt, std::nullopt, R"({"project":"Codex","session_id":"codex-0"})"},
      {"codex", "app", focus::ancestry::Lineage{77, {}},
       R"({"project":"app","session_id":"codex-77"})"},
      {"claude_code", std::nullopt, focus::ancestry::Lineage{5, {}},
       R"({"project":"Claude_code","session_id":"claude_code-5"})"},
  };
  set_setting("enabled_sources", R"(["claude_code","codex"])");
  for (const auto& c : cases) {
    on_agent_ready(app(), c.source, c.project, c.ppid);
    EXPECT_EQ(last_payload("wait:ended"), c.payload) << c.payload;
  }
  EXPECT_EQ(manager_->session_meta("codex-77"),
            (SessionMeta{"app", std::nullopt, focus::ancestry::Lineage{77, {}}}));
  EXPECT_TRUE(log_.contains("[zoplin][session] agent/ready source=codex session=codex-0"));
  EXPECT_EQ(fx_.tray().icons().back(), TrayIcon::ready);
  // A ready report announces an end without any start, so it must leave neither a row nor an
  // active wait.
  EXPECT_THAT(waits(), IsEmpty());
  EXPECT_FALSE(manager_->has_active_waits());
}

TEST_F(Sessions, AgentReadyUnderDoNotDisturbEmitsNothingAndLeavesTheTray) {
  set_setting("enabled_sources", R"(["claude_code","codex"])");
  dnd_on();
  // The count is taken after do-not-disturb is switched on, so that only a change made by the
  // report would show.
  const auto icons_before = fx_.tray().icons().size();
  on_agent_ready(app(), "codex", "app", focus::ancestry::Lineage{77, {}});
  EXPECT_THAT(event_names(), IsEmpty());
  EXPECT_EQ(fx_.tray().icons().size(), icons_before);
  // Do-not-disturb silences the event, but the metadata is recorded all the same.
  EXPECT_EQ(manager_->session_meta("codex-77"),
            (SessionMeta{"app", std::nullopt, focus::ancestry::Lineage{77, {}}}));
  EXPECT_FALSE(lines_with("[zoplin][dnd]").empty());
}

TEST_F(Sessions, BlockedReportsNeedAnOpenWaitAndTheAlertSwitch) {
  on_agent_blocked(app(), "s1", "need input");  // no wait: nothing written, nothing emitted
  EXPECT_TRUE(log_.contains(
      "[zoplin][session] agent/blocked session=s1 (suppressed: toggle off or unknown)"));

  start("s1", "app");
  set_setting("blocked_alerts_enabled", " \"true\" ");  // quotes are not removed: off
  on_agent_blocked(app(), "s1", "need input");
  // The row is marked as blocked even with the alerts off; the switch decides only whether the
  // event goes out.
  EXPECT_EQ(waits()[0].blocked, 1);
  EXPECT_THAT(event_names(), IsEmpty());

  // Surrounding white space is ignored, unlike the quotes above.
  set_setting("blocked_alerts_enabled", " true\n");
  on_agent_blocked(app(), "s1", "need input");
  EXPECT_EQ(last_payload("agent:blocked"),
            R"({"message":"need input","project":"app","session_id":"s1"})");
  EXPECT_TRUE(log_.contains("[zoplin][session] agent/blocked session=s1 → agent:blocked"));
  EXPECT_THAT(fx_.panel().calls(), ::testing::Contains("show"));
  EXPECT_EQ(fx_.tray().icons().back(), TrayIcon::waiting);

  // Without metadata of a project, and without a message, both are null.
  on_wait_start(app(), "s2", std::nullopt, std::nullopt, std::nullopt, "claude_code");
  on_agent_blocked(app(), "s2", std::nullopt);
  // The s2 start gave no project, so the event has null here and not a name made from the source,
  // as a ready report would.
  EXPECT_EQ(last_payload("agent:blocked"), R"({"message":null,"project":null,"session_id":"s2"})");

  {
    auto conn = fx_.db().conn();
    ASSERT_TRUE(conn->execute("DELETE FROM settings WHERE key = 'blocked_alerts_enabled'"));
  }
  on_agent_blocked(app(), "s1", std::nullopt);  // a missing switch counts as on
  // The three are the s1 report with the switch on, the s2 report and this last one. The timers
  // never advanced, so no overlay event is among them.
  EXPECT_THAT(event_names(), SizeIs(3));
}

TEST_F(Sessions, HasActiveWaitsUntilEveryWaitEnded) {
  EXPECT_FALSE(manager_->has_active_waits());
  start("s1");
  start("s2");
  EXPECT_TRUE(manager_->has_active_waits());
  on_wait_end(app(), "s1");
  // One wait is still open: ending a session must not clear the state of the others.
  EXPECT_TRUE(manager_->has_active_waits());
  on_wait_end(app(), "s2");
  EXPECT_FALSE(manager_->has_active_waits());
}

TEST_F(Sessions, WaitIdsAreUniqueAcrossSessions) {
  // The clock stands still during these starts, so ids built from the time alone would collide.
  for (int i = 0; i < 5; ++i) start("s" + std::to_string(i));
  auto rows = waits();
  ASSERT_THAT(rows, SizeIs(5));
  std::set<std::string> ids;
  for (const auto& r : rows) ids.insert(r.id);
  EXPECT_THAT(ids, SizeIs(5));
}

}  // namespace
}  // namespace zoplin::sessions
