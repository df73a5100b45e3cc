// The delayed trigger: serving, binding the overlay, the do-not-disturb gate.
#include "sessions/trigger.hpp"

#include <stdexcept>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "overlay/events.hpp"
#include "sessions/handlers.hpp"
#include "sessions/session_fixture.hpp"
#include "settings/read.hpp"
#include "support/store_lock.hpp"

namespace zoplin::sessions {
namespace {

using namespace std::chrono_literals;
using platform::TrayIcon;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// Drives agent waits from their start through the delayed trigger to their end, and checks what
// each step leaves behind in the overlay, the panel, the tray, the events, the store and the log.
// A test adds cards and settings first, then starts a wait and moves the virtual time past the
// delay, which runs the trigger. Two conditions decide whether the overlay is free: no session
// owns it and no card is on screen. The later tests cover the event gate by itself and the parsing
// of the stored delay.
class Trigger : public test::SessionFixture {
 protected:
  explicit Trigger(test::FakeApp::Store store = test::FakeApp::Store::memory)
      : SessionFixture(store) {
    // The tests expect the panel at 1580,860, a position inside this frame, so changing the frame
    // can change those expectations.
    fx_.monitors().set_primary_frame(platform::Rect{0, 0, 1920, 1080});
  }

  // Starts a wait and lets its trigger run.
  void start_and_fire(const std::string& session, std::optional<std::string> project = "app") {
    on_wait_start(app(), session, std::move(project), std::nullopt, std::nullopt, "claude_code");
    // Equal to the fixture's trigger_delay_sec of 3; a test that raises the setting must also
    // advance further, or the trigger stays pending.
    timers_.advance(3s);
  }
  std::string wait_id_of(const std::string& session) {
    for (const auto& w : waits())
      if (w.session_id == session) return w.id;
    return "<none>";
  }
  std::optional<std::string> owner() { return manager_->lock()->overlay_owner; }
  std::string state_of(const std::string& card) {
    auto conn = fx_.db().conn();
    return test::card_state(*conn, card);
  }
};

TEST_F(Trigger, ABoundTriggerServesACardBindsTheOverlayAndShowsThePanel) {
  add_ready_card("c1");
  start_and_fire("s1");
  // The id is created at run time, so it is read from the store and spliced into the expected
  // payload.
  const std::string wait_id = wait_id_of("s1");

  EXPECT_EQ(last_payload("overlay:show"),
            R"({"card":{"back":"back c1","category":null,"deck_id":"deck-c1","front":"front c1",)"
            R"("id":"c1","source_url":null,"type":"vocab"},"session_id":"s1","wait_id":")" +
                wait_id + "\"}");
  EXPECT_EQ(owner(), "s1");
  EXPECT_EQ(overlay_->wait_id(), wait_id);
  ASSERT_TRUE(overlay_->current().has_value());
  EXPECT_EQ(overlay_->current()->id, "c1");
  EXPECT_THAT(fx_.panel().calls(), ElementsAre("move 1580,860", "show"));
  EXPECT_THAT(fx_.tray().icons(), ElementsAre(TrayIcon::waiting));
  EXPECT_EQ(waits()[0].card_shown, 1);
  EXPECT_EQ(waits()[0].card_id, "c1");
  // Serving uses the card up, so a later wait cannot get it again.
  EXPECT_EQ(state_of("c1"), "consumed");
  EXPECT_TRUE(
      log_.contains("[zoplin][trigger] fired + overlay bound + card served session=s1 "
                    "wait=" +
                    wait_id + " card=c1 type=vocab"));
}

TEST_F(Trigger, WithoutACardTheShowCarriesNullAndThePanelStaysPut) {
  start_and_fire("s1");
  const std::string wait_id = wait_id_of("s1");
  EXPECT_EQ(last_payload("overlay:show"),
            R"({"card":null,"session_id":"s1","wait_id":")" + wait_id + "\"}");
  EXPECT_THAT(fx_.panel().calls(), IsEmpty());
  EXPECT_THAT(fx_.tray().icons(), IsEmpty());
  // The session owns the overlay even though it has no card, which is what keeps other sessions
  // off it.
  EXPECT_EQ(owner(), "s1");
  EXPECT_EQ(overlay_->wait_id(), wait_id);
  EXPECT_EQ(overlay_->current(), std::nullopt);
  EXPECT_EQ(waits()[0].outcome, "no_card");
  EXPECT_TRUE(
      log_.contains("[zoplin][trigger] fired + overlay bound but buffer empty (no card) "
                    "session=s1 wait=" +
                    wait_id));
}

// A store that another program holds locked past the busy timeout is no empty stock: nothing is
// shown, no card is consumed, and the overlay is free for the next wait, which gets a card.
class TriggerOnDisk : public Trigger {
 protected:
  // The lock has to be taken on a store file, so this suite cannot use the in-memory default.
  TriggerOnDisk() : Trigger(test::FakeApp::Store::file) {}
};

TEST_F(TriggerOnDisk, AServeThatFailsShowsNothingAndReleasesTheOverlay) {
  add_ready_card("c1");
  // The wait starts before the lock is taken, so its own row can be written and only the trigger
  // meets the locked store.
  on_wait_start(app(), "s1", "app", std::nullopt, std::nullopt, "claude_code");
  {
    test::StoreLock lock(fx_.store_file());
    ASSERT_TRUE(lock.held());
    timers_.advance(3s);
  }
  EXPECT_EQ(last_payload("overlay:show"), "<none>");
  EXPECT_THAT(fx_.panel().calls(), IsEmpty());
  EXPECT_EQ(owner(), std::nullopt);
  EXPECT_EQ(overlay_->current(), std::nullopt);
  EXPECT_TRUE(
      log_.contains("[zoplin][trigger] fired but the serve failed (nothing shown) "
                    "session=s1"));
  EXPECT_TRUE(log_.contains("database is locked"));
  EXPECT_EQ(state_of("c1"), "ready");

  // The first wait has not been ended here, so the second can bind only because the failed serve
  // itself gave the overlay up.
  on_wait_start(app(), "s2", "app", std::nullopt, std::nullopt, "claude_code");
  timers_.advance(3s);
  EXPECT_THAT(last_payload("overlay:show"), ::testing::StartsWith(R"({"card":{)"));
  EXPECT_EQ(owner(), "s2");
}

TEST_F(Trigger, SwitchedOffKindsAreNotServed) {
  add_ready_card("k1", "concept");
  set_setting("domain_enabled", "false");
  start_and_fire("s1");
  // The first 12 characters are exactly {"card":null, which leaves out the wait id that differs
  // per run.
  EXPECT_EQ(last_payload("overlay:show").substr(0, 12), R"({"card":null)");
  EXPECT_EQ(state_of("k1"), "ready");
}

TEST_F(Trigger, TheOverlayIsBusyWhileAnotherSessionOwnsItOrACardIsOnScreen) {
  add_ready_card("c1");
  add_ready_card("c2");
  start_and_fire("s1");
  ASSERT_TRUE(overlay_->current().has_value());
  // The test does not rely on which of the two cards is served first, so it works out the one left
  // over.
  const std::string other = overlay_->current()->id == "c1" ? "c2" : "c1";
  start_and_fire("s2");
  EXPECT_TRUE(
      log_.contains("[zoplin][trigger] fired but overlay busy (logged only) session=s2 "
                    "wait=" +
                    wait_id_of("s2")));
  EXPECT_EQ(state_of(other), "ready");  // nothing served for the busy wait
  EXPECT_THAT(event_names(), ElementsAre("overlay:show"));

  on_wait_end(app(), "s2");  // busy, but triggered: its end still notifies
  EXPECT_THAT(event_names(), ElementsAre("overlay:show", "wait:ended"));
  // Ending a wait that never owned the overlay must not release the real owner.
  EXPECT_EQ(owner(), "s1");

  on_wait_end(app(), "s1");
  // The end gives up ownership but leaves the card on screen, so the next trigger is held off by
  // the card alone.
  EXPECT_EQ(owner(), std::nullopt);
  start_and_fire("s3");  // the card of s1 is still on screen
  EXPECT_TRUE(log_.contains("overlay busy (logged only) session=s3"));

  overlay_->clear();  // the page dismissed it
  start_and_fire("s4");
  EXPECT_EQ(owner(), "s4");
  // The first card was consumed by s1, which leaves only the other one to serve.
  EXPECT_EQ(overlay_->current()->id, other);
}

TEST_F(Trigger, AnOwnerWithoutACardStillKeepsOthersOff) {
  start_and_fire("s1");  // no card: bound, nothing on screen
  // Added after s1 has bound, so a card is in stock for s2 and only the ownership can hold it
  // back.
  add_ready_card("c1");
  start_and_fire("s2");
  EXPECT_TRUE(log_.contains("overlay busy (logged only) session=s2"));
  EXPECT_EQ(state_of("c1"), "ready");
}

TEST_F(Trigger, DoNotDisturbAtTriggerTimeSuppressesTheWait) {
  add_ready_card("c1");
  dnd_on();
  start_and_fire("s1");
  EXPECT_TRUE(log_.contains("[zoplin][trigger] suppressed by DND session=s1 (outcome=dnd)"));
  EXPECT_EQ(waits()[0].outcome, "dnd");
  EXPECT_THAT(event_names(), IsEmpty());
  // A suppressed wait leaves the stock untouched, so the card is still there for a later one.
  EXPECT_EQ(state_of("c1"), "ready");
  EXPECT_EQ(owner(), std::nullopt);

  // A repeated start under do-not-disturb finds the wait decided: busy, nothing new.
  start_and_fire("s1");
  // Still one line after the second run: the repeated trigger took the busy path and did not
  // suppress the wait again.
  EXPECT_THAT(lines_with("suppressed by DND"), SizeIs(1));
  EXPECT_TRUE(log_.contains("overlay busy (logged only) session=s1"));
}

TEST_F(Trigger, DoNotDisturbStartedAfterTheCardDropsTheEndsEvent) {
  add_ready_card("c1");
  start_and_fire("s1");
  dnd_on();
  on_wait_end(app(), "s1");
  EXPECT_TRUE(log_.contains("[zoplin][dnd] suppressed wait:ended (do not disturb)"));
  EXPECT_THAT(event_names(), ElementsAre("overlay:show"));
  EXPECT_THAT(fx_.tray().icons(), ElementsAre(TrayIcon::waiting));  // not "ready"
}

TEST_F(Trigger, AWaitThatEndedFirstWins) {
  // Called directly for a session that was never started, because to the trigger that looks the
  // same as a wait that has ended: there is no open wait to find.
  fire_trigger(app(), "gone");
  EXPECT_TRUE(
      log_.contains("[zoplin][trigger] skipped: wait already ended session=gone (Stop won race)"));
  EXPECT_THAT(event_names(), IsEmpty());
  EXPECT_EQ(overlay_->wait_id(), std::nullopt);
}

TEST_F(Trigger, OnTheMainThreadTheShowComesBeforeTheEventAndTheTrayEndsReady) {
  add_ready_card("c1");
  // With the echo on, panel, tray and event calls all land in one log, which is what lets their
  // order be compared across the three fakes.
  platform::fake::set_echo(app().platform(), true);
  start_and_fire("s1");
  on_wait_end(app(), "s1");
  auto lines = lines_with("[zoplin][platform]");
  // Four lines come from the start (move, show, tray waiting, emit) and five from the end, which
  // repeats those four and then sets the tray to ready.
  ASSERT_THAT(lines, SizeIs(9));
  EXPECT_EQ(lines[0], "[zoplin][platform] overlay panel move 1580,860");
  EXPECT_EQ(lines[1], "[zoplin][platform] overlay panel show");
  EXPECT_EQ(lines[2], "[zoplin][platform] tray icon waiting");
  EXPECT_THAT(lines[3], ::testing::StartsWith("[zoplin][platform] emit overlay:show {\"card\":{"));
  EXPECT_EQ(lines[4], "[zoplin][platform] overlay panel move 1580,860");
  EXPECT_EQ(lines[5], "[zoplin][platform] overlay panel show");
  EXPECT_EQ(lines[6], "[zoplin][platform] tray icon waiting");
  EXPECT_EQ(lines[7], R"([zoplin][platform] emit wait:ended {"project":"app","session_id":"s1"})");
  EXPECT_EQ(lines[8], "[zoplin][platform] tray icon ready");
}

TEST_F(Trigger, FromAWorkerThreadTheTrayChangesRunInTheOrderPosted) {
  add_ready_card("c1");
  std::thread([&] {
    on_wait_start(app(), "s1", "app", std::nullopt, std::nullopt, "claude_code");
    timers_.advance(3s);
    on_wait_end(app(), "s1");
  }).join();
  // Events are already recorded when the worker has finished, while the tray changes wait for the
  // main thread's queue to be drained.
  EXPECT_THAT(event_names(), ElementsAre("overlay:show", "wait:ended"));
  EXPECT_THAT(fx_.tray().icons(), IsEmpty());  // nothing runs before the main loop does
  fx_.main_thread().drain();
  // The end posts waiting before ready, so running the queue out of order could leave the tray on
  // the wrong icon.
  EXPECT_THAT(fx_.tray().icons(),
              ElementsAre(TrayIcon::waiting, TrayIcon::waiting, TrayIcon::ready));
  EXPECT_THAT(fx_.panel().calls(), ElementsAre("move 1580,860", "show", "move 1580,860", "show"));
}

class ThrowingEvents final : public platform::Events {
 public:
  void emit(std::string_view, const json&) override { throw std::runtime_error("page gone"); }
};

TEST_F(Trigger, TheGateDropsEventsUnderDoNotDisturbAndSurvivesAFailedEmit) {
  dnd_on();
  EXPECT_FALSE(overlay::emit_overlay(app(), "agent:blocked", json::object(), true));
  EXPECT_TRUE(log_.contains("[zoplin][dnd] suppressed agent:blocked (do not disturb)"));
  EXPECT_THAT(fx_.panel().calls(), IsEmpty());

  set_setting("dnd_until", "\"2000-01-01T00:00:00+00:00\"");  // over
  EXPECT_TRUE(overlay::emit_overlay(app(), "wait:ended", json::object(), false));
  EXPECT_THAT(event_names(), ElementsAre("wait:ended"));
  EXPECT_THAT(fx_.panel().calls(), IsEmpty());  // show = false leaves the panel alone

  app().platform().events = std::make_unique<ThrowingEvents>();
  // The result is still true although the emit threw: it tells that the gate let the event
  // through, not that the page received it.
  EXPECT_TRUE(overlay::emit_overlay(app(), "wait:ended", json::object(), false));
  EXPECT_TRUE(log_.contains("[zoplin][session] emit wait:ended failed: page gone"));
}

TEST(TriggerDelay, StoredTextToWholeSeconds) {
  struct Case {
    std::optional<std::string> stored;
    std::uint64_t seconds;
  };
  // Anything that is not a complete, finite number of zero or more gives the default of 3, so "-1"
  // becomes 3 and not 0. Fractions are cut, not rounded: 7.9 gives 7. White space is dropped
  // outside quotes but not inside them, so " 2.9 " gives 2 while a quoted " 6 " gives 3. Large
  // finite values stop at 1,000,000, which covers even 1e300, whereas inf falls back to 3.
  const Case cases[] = {
      {std::nullopt, 3},
      {"3", 3},
      {"\"5\"", 5},
      {" 2.9 ", 2},
      {"7.9", 7},
      {"0", 0},
      {"-0", 0},
      {"-1", 3},
      {"abc", 3},
      {"", 3},
      {"\"\"", 3},
      {"nan", 3},
      {"inf", 3},
      {"-inf", 3},
      {"1e3", 1000},
      {"+4", 4},
      {"+-4", 3},
      {"0x10", 3},
      {"5s", 3},
      {"\" 6 \"", 3},
      {"1e6", 1000000},
      {"1e300", 1000000},
      {"123456789012", 1000000},
  };
  for (const auto& c : cases)
    EXPECT_EQ(settings::trigger_delay_from(c.stored), c.seconds) << c.stored.value_or("<none>");
}

}  // namespace
}  // namespace zoplin::sessions
