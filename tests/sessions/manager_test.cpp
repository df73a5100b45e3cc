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

TEST_F(StaleWaits, WaitsOpenForTheAgeAreForgottenWithTheirTriggersAndTheOverlay) {
  start("owner");
  timers_.advance(3s);  // binds the overlay
  set_setting("trigger_delay_sec", "100000");
  start("pending");  // a trigger that would still fire
  timers_.advance(29min);
  start("fresh");
  timers_.advance(1min);  // "owner" and "pending" are now 30 minutes old or more

  EXPECT_THAT(manager_->drop_stale_waits(30min), UnorderedElementsAre("owner", "pending"));
  EXPECT_EQ(manager_->lock()->overlay_owner, std::nullopt);
  EXPECT_EQ(timers_.pending(), 1u);  // only the fresh wait's trigger is left
  EXPECT_TRUE(manager_->has_active_waits());
  EXPECT_EQ(manager_->session_meta("owner")->project, "app");  // metadata stays

  const auto events_before = event_names();
  on_wait_end(app(), "owner");  // a late stop of a forgotten wait is a no-op and says nothing
  EXPECT_TRUE(log_.contains("wait/end unknown session=owner (no-op)"));
  EXPECT_EQ(event_names(), events_before);

  EXPECT_THAT(manager_->drop_stale_waits(30min), IsEmpty());
  on_wait_end(app(), "fresh");
  EXPECT_FALSE(manager_->has_active_waits());
}

TEST_F(StaleWaits, AnOwnerThatIsNotStaleKeepsTheOverlay) {
  set_setting("trigger_delay_sec", "100000");
  start("old");
  timers_.advance(10min);
  set_setting("trigger_delay_sec", "0");
  start("owner");
  timers_.advance(20min);
  EXPECT_THAT(manager_->drop_stale_waits(30min), ElementsAre("old"));
  EXPECT_EQ(manager_->lock()->overlay_owner, "owner");
}

}  // namespace
}  // namespace zoplin::sessions
