// The maintenance task: interrupted turns forgotten, rows closed, the store kept without sessions.
#include "app/maintenance.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "db/open.hpp"
#include "runtime/manual_timers.hpp"
#include "sessions/handlers.hpp"
#include "sessions/session_fixture.hpp"

namespace zoplin::app {
namespace {

using namespace std::chrono_literals;
using ::testing::IsEmpty;
using ::testing::SizeIs;

class MaintenanceTask : public test::SessionFixture {};

TEST_F(MaintenanceTask, LongTurnsAreReleasedAndAbandonedButTheirLateStopIsRecorded) {
  set_setting("trigger_delay_sec", "100000");
  sessions::on_wait_start(app(), "long", "app", std::nullopt, std::nullopt, "claude_code");
  timers_.advance(10min);
  sessions::on_wait_start(app(), "live", "app", std::nullopt, std::nullopt, "claude_code");

  start_maintenance(app(), timers_);  // first pass at once: nothing is old enough
  EXPECT_TRUE(app().try_state<Maintenance>());
  EXPECT_EQ(manager_->lock()->open_waits.size(), 2u);
  EXPECT_EQ(timers_.pending(), 3u);  // two triggers and the next pass

  timers_.advance(20min);  // the pass at 30 minutes releases "long" and cancels its trigger
  EXPECT_EQ(manager_->lock()->open_waits.count("long"), 1u);
  EXPECT_EQ(timers_.pending(), 2u);
  EXPECT_TRUE(
      log_.contains("[zoplin][session] wait released after 30 min without a stop session=long"));
  timers_.advance(5min);  // the next pass marks its row abandoned
  auto rows = waits();
  ASSERT_THAT(rows, SizeIs(2));
  EXPECT_EQ(rows[0].outcome, "abandoned");
  EXPECT_EQ(rows[1].outcome, std::nullopt);

  timers_.advance(20min);
  const auto abandoned_at = rows[0].ended_at;
  sessions::on_wait_end(app(), "long");  // the long turn's stop writes its end and length
  EXPECT_TRUE(log_.contains("wait/end session=long (finalized, no notify)"));
  EXPECT_NE(waits()[0].ended_at, abandoned_at);
  EXPECT_EQ(waits()[0].duration_ms, (55min).count() * 60'000);
  EXPECT_THAT(event_names(), IsEmpty());      // never shown: nothing to end
  EXPECT_TRUE(manager_->has_active_waits());  // "live" is 45 minutes old

  timers_.advance(24h);  // a day without its stop: "live" is forgotten
  EXPECT_FALSE(manager_->has_active_waits());
  EXPECT_TRUE(
      log_.contains("[zoplin][session] wait forgotten after 24 h without a stop session=live"));
  sessions::on_wait_end(app(), "live");
  EXPECT_TRUE(log_.contains("wait/end unknown session=live (no-op)"));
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

TEST(WalCheckpoints, RunEverySecondAndAFileThatCannotBeOpenedIsLoggedAndLeftToSqlite) {
  test::LogCapture log;
  test::TempDir dir;
  test::FakeApp app;
  runtime::ManualTimers timers;

  start_wal_checkpoints(app.app(), timers, dir.path() / "missing" / "zoplin.db");
  EXPECT_FALSE(app.app().try_state<WalCheckpoints>());
  EXPECT_TRUE(log.contains("checkpoints left to SQLite"));

  const auto errors = log.errors().size();
  auto store = db::open_database(dir.path() / "zoplin.db");
  ASSERT_TRUE(store) << store.error();
  start_wal_checkpoints(app.app(), timers, dir.path() / "zoplin.db");
  EXPECT_TRUE(app.app().try_state<WalCheckpoints>());
  EXPECT_EQ(timers.pending(), 1u);
  timers.advance(1s);
  EXPECT_EQ(timers.pending(), 1u);  // the next pass
  EXPECT_EQ(log.errors().size(), errors) << "a pass failed";
}

}  // namespace
}  // namespace zoplin::app
