// The maintenance task: interrupted turns forgotten, rows closed, the store kept without sessions.
#include "app/maintenance.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sessions/handlers.hpp"
#include "sessions/session_fixture.hpp"

namespace zoplin::app {
namespace {

using namespace std::chrono_literals;
using ::testing::IsEmpty;
using ::testing::SizeIs;

class MaintenanceTask : public test::SessionFixture {};

TEST_F(MaintenanceTask, InterruptedTurnsLoseTheirWaitsAndTheirRowsAreClosed) {
  set_setting("trigger_delay_sec", "100000");
  sessions::on_wait_start(app(), "stuck", "app", std::nullopt, std::nullopt, "claude_code");
  timers_.advance(10min);
  sessions::on_wait_start(app(), "live", "app", std::nullopt, std::nullopt, "claude_code");

  start_maintenance(app(), timers_);  // first pass at once: nothing is old enough
  EXPECT_TRUE(app().try_state<Maintenance>());
  EXPECT_EQ(manager_->lock()->open_waits.size(), 2u);
  EXPECT_EQ(timers_.pending(), 3u);  // two triggers and the next pass

  timers_.advance(20min);  // the pass at 30 minutes forgets "stuck" and cancels its trigger
  EXPECT_EQ(manager_->lock()->open_waits.count("stuck"), 0u);
  EXPECT_EQ(timers_.pending(), 2u);
  EXPECT_TRUE(
      log_.contains("[zoplin][session] wait dropped after 30 min without a stop session=stuck"));
  timers_.advance(5min);  // the next pass closes its row (started more than 30 minutes ago)
  auto rows = waits();
  ASSERT_THAT(rows, SizeIs(2));
  EXPECT_EQ(rows[0].outcome, "abandoned");
  EXPECT_EQ(rows[1].outcome, std::nullopt);

  const auto ended_at = rows[0].ended_at;
  sessions::on_wait_end(app(), "stuck");  // the stop that came too late changes nothing
  EXPECT_TRUE(log_.contains("wait/end unknown session=stuck (no-op)"));
  EXPECT_EQ(waits()[0].ended_at, ended_at);
  EXPECT_EQ(waits()[0].duration_ms, std::nullopt);
  EXPECT_THAT(event_names(), IsEmpty());
  EXPECT_TRUE(manager_->has_active_waits());  // "live" is 25 minutes old
}

TEST_F(MaintenanceTask, APassWithoutASessionManagerStillKeepsTheStore) {
  test::FakeApp bare;
  {
    auto conn = bare.db().conn();
    ASSERT_TRUE(conn->execute(
        "INSERT INTO waits (id, session_id, source, started_at) VALUES ('w1', 's', 'claude_code', "
        "'2000-01-01T00:00:00+00:00')"));
  }
  maintenance_pass(bare.app());
  auto conn = bare.db().conn();
  EXPECT_EQ(db::read_text(*conn, "SELECT outcome FROM waits WHERE id = 'w1'"), "abandoned");
}

}  // namespace
}  // namespace zoplin::app
