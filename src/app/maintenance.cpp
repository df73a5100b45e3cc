// The periodic maintenance pass.
#include "app/maintenance.hpp"

#include "db/db.hpp"
#include "generator/news/purge.hpp"
#include "sessions/manager.hpp"
#include "sessions/reaper.hpp"
#include "util/line_limit.hpp"
#include "util/log.hpp"

namespace zoplin::app {

// The connection `conn` stays in scope to the end, which is what keeps the three jobs under one
// hold of the lock.
void run_maintenance(db::Db& db, const util::Clock& clock) {
  auto conn = db.conn();
  sessions::reap_stale_waits(*conn, clock);
  generator::news::purge_stale_news(*conn, clock);
  generator::news::purge_prefilter_news_once(*conn);
}

// The timer starts before start-up registers the session manager, so an early pass may find none
// and then does only the database work. The manager's calls come first, while this function holds
// no connection; the lock is taken only in run_maintenance.
void maintenance_pass(App& app) {
  if (auto manager = app.try_session_manager()) {
    // The log text spells out its duration, here and in the loop below, so a change to either
    // constant needs its text changed too.
    for (const auto& session : manager->release_stale_waits(sessions::kStaleWaitAge))
      util::log::infof("session", "wait released after 30 min without a stop session={}",
                       util::log::outside(session, 80));
    for (const auto& session : manager->forget_idle_sessions(sessions::kSessionIdleLimit))
      util::log::infof("session", "wait forgotten after 24 h without a stop session={}",
                       util::log::outside(session, 80));
  }
  run_maintenance(app.db(), app.clock());
}

// The callback keeps a reference to the App, so the timers must stop before the App is destroyed;
// shutdown stops the runtime for that.
Maintenance::Maintenance(runtime::Timers& timers, App& app)
    : periodic(timers, "maintenance", kMaintenanceInterval, [&app] { maintenance_pass(app); }) {}

void start_maintenance(App& app, runtime::Timers& timers) { app.state<Maintenance>(timers, app); }

// The line limit sits behind a shared_ptr so that its count carries over from pass to pass, even
// if the callback is copied.
WalCheckpoints::WalCheckpoints(runtime::Timers& timers,
                               std::shared_ptr<db::WalCheckpointer> checkpointer)
    : periodic(
          timers, "wal checkpoint", kWalCheckpointInterval,
          [checkpointer = std::move(checkpointer),
           lines = std::make_shared<util::LineLimit>(kCheckpointFailLogInterval)] {
            auto r = checkpointer->checkpoint();
            if (r) return;
            // A full disk fails every pass; one line a minute, like the store's write errors.
            auto held = lines->take();
            // Nothing to log yet: a line was written within the last minute. With a pass each
            // second failing, the first line carries no count and the next, 60 s later, reports
            // about 59 more.
            if (!held) return;
            if (*held > 0)
              util::log::errorf("db", "checkpoint failed: {} ({} more failed checkpoints)",
                                r.error(), *held);
            else
              util::log::errorf("db", "checkpoint failed: {}", r.error());
          },
          kWalCheckpointInterval) {}

void start_wal_checkpoints(App& app, runtime::Timers& timers, const std::filesystem::path& path) {
  auto checkpointer = db::WalCheckpointer::start(app.db(), path);
  if (!checkpointer) {
    util::log::errorf("db", "checkpoints left to SQLite: {}", checkpointer.error());
    return;
  }
  app.state<WalCheckpoints>(timers, std::shared_ptr<db::WalCheckpointer>(std::move(*checkpointer)));
}

}  // namespace zoplin::app
