// The session manager's stale waits and the overlay they own.
#include "sessions/manager.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sessions/handlers.hpp"
#include "sessions/session_fixture.hpp"

namespace zoplin::sessions {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

class StaleWaits : public test::SessionFixture {
 protected:
  void start(const std::string& session) {
    on_wait_start(app(), session, "app", std::nullopt, std::nullopt, "claude_code");
  }
};

TEST_F(StaleWaits, WaitsOpenForTheAgeAreReleasedButKeptForTheirStop) {
  start("owner");
  timers_.advance(3s);  // binds the overlay
  set_setting("trigger_delay_sec", "100000");
  start("pending");  // a trigger that would still fire
  timers_.advance(29min);
  start("fresh");
  timers_.advance(1min);  // "owner" and "pending" are now 30 minutes old or more

  EXPECT_THAT(manager_->release_stale_waits(30min), UnorderedElementsAre("owner", "pending"));
  EXPECT_EQ(manager_->lock()->overlay_owner, std::nullopt);
  EXPECT_EQ(timers_.pending(), 1u);  // only the fresh wait's trigger is left
  EXPECT_EQ(manager_->lock()->open_waits.size(), 3u);
  EXPECT_THAT(manager_->release_stale_waits(30min), IsEmpty());  // each is released once

  timers_.advance(10min);
  on_wait_end(app(), "owner");  // the long turn's stop still ends its wait, with its length
  EXPECT_TRUE(log_.contains("wait/end session=owner (triggered → wait:ended)"));
  EXPECT_EQ(event_names().back(), "wait:ended");
  EXPECT_EQ(waits()[0].duration_ms, 2'403'000);  // 40 min 3 s
  on_wait_end(app(), "fresh");
  on_wait_end(app(), "pending");
  EXPECT_FALSE(manager_->has_active_waits());
}

TEST_F(StaleWaits, AnOwnerThatIsNotStaleKeepsTheOverlay) {
  set_setting("trigger_delay_sec", "100000");
  start("old");
  timers_.advance(10min);
  set_setting("trigger_delay_sec", "0");
  start("owner");
  timers_.advance(20min);
  EXPECT_THAT(manager_->release_stale_waits(30min), ElementsAre("old"));
  EXPECT_EQ(manager_->lock()->overlay_owner, "owner");
}

TEST_F(StaleWaits, ADayWithoutAStopForgetsTheWaitAndTheSessionsMetadata) {
  set_setting("trigger_delay_sec", "100000");
  start("gone");
  timers_.advance(23h);
  start("recent");
  timers_.advance(1h);
  EXPECT_THAT(manager_->forget_idle_sessions(kSessionIdleLimit), ElementsAre("gone"));
  EXPECT_FALSE(manager_->session_meta("gone"));
  EXPECT_TRUE(manager_->session_meta("recent"));
  on_wait_end(app(), "gone");  // a stop after that is a no-op
  EXPECT_TRUE(log_.contains("wait/end unknown session=gone (no-op)"));
  EXPECT_EQ(waits()[0].duration_ms, std::nullopt);
}

TEST_F(StaleWaits, MetadataIsBoundedByTheLeastRecentlySeen) {
  Inner inner;
  const MonoTime t0{};
  for (std::size_t i = 0; i < kMaxSessionMetas; ++i)
    remember_meta(inner, "s" + std::to_string(i), {}, t0 + std::chrono::seconds(i));
  remember_meta(inner, "s0", SessionMeta{"seen again", std::nullopt, std::nullopt},
                t0 + std::chrono::hours(2));
  remember_meta(inner, "new", {}, t0 + std::chrono::hours(3));
  EXPECT_EQ(inner.metas.size(), kMaxSessionMetas);
  EXPECT_EQ(inner.metas.count("s1"), 0u);  // the least recently seen
  EXPECT_EQ(inner.metas.at("s0").meta.project, "seen again");
  EXPECT_EQ(inner.metas.count("new"), 1u);
}

// Sessions whose stop never comes (60,000 in a day would hold their memory until their day is
// out): the open waits stay within their cap, the oldest going first, and a late stop of a
// dropped wait is a no-op.
TEST_F(StaleWaits, OpenWaitsAreBoundedAndTheOldestGoesFirst) {
  set_setting("trigger_delay_sec", "100000");
  for (std::size_t i = 0; i <= kMaxOpenWaits; ++i) {
    start("s" + std::to_string(i));
    timers_.advance(1ms);
  }
  {
    auto inner = manager_->lock();
    EXPECT_EQ(inner->open_waits.size(), kMaxOpenWaits);
    EXPECT_EQ(inner->open_waits.count("s0"), 0u);
    EXPECT_EQ(inner->open_waits.count("s1"), 1u);
    EXPECT_EQ(inner->open_waits.count("s" + std::to_string(kMaxOpenWaits)), 1u);
  }
  EXPECT_EQ(timers_.pending(), kMaxOpenWaits);  // the dropped wait's trigger is cancelled
  on_wait_end(app(), "s0");
  EXPECT_TRUE(log_.contains("wait/end unknown session=s0 (no-op)"));

  // The oldest wait ended by its stop is not the one the cap drops next, and a day later every
  // wait still open is forgotten.
  on_wait_end(app(), "s1");
  start("late");
  timers_.advance(1ms);
  start("later");
  {
    auto inner = manager_->lock();
    EXPECT_EQ(inner->open_waits.size(), kMaxOpenWaits);
    EXPECT_EQ(inner->open_waits.count("s2"), 0u);
    EXPECT_EQ(inner->open_waits.count("s3"), 1u);
    EXPECT_EQ(inner->open_waits.count("later"), 1u);
  }
  timers_.advance(kSessionIdleLimit);
  EXPECT_EQ(manager_->forget_idle_sessions(kSessionIdleLimit).size(), kMaxOpenWaits);
  EXPECT_FALSE(manager_->has_active_waits());
}

}  // namespace
}  // namespace zoplin::sessions
