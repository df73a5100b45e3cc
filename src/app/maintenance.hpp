// The maintenance task of the whole run: every 300 s (the first pass at once) it releases the open
// waits of long or interrupted agent turns, closes their rows as abandoned and purges stale news.
#pragma once

#include <filesystem>
#include <memory>

#include "context/app.hpp"
#include "db/db.hpp"
#include "db/wal_checkpoint.hpp"
#include "runtime/periodic.hpp"
#include "runtime/timers.hpp"
#include "util/clock.hpp"

namespace zoplin::app {

inline constexpr runtime::Duration kMaintenanceInterval = std::chrono::seconds(300);
// Often enough that a burst of hooks leaves a log of a few megabytes between two passes.
inline constexpr runtime::Duration kWalCheckpointInterval = std::chrono::seconds(1);
// A failing checkpoint (a full disk) is logged at most once in this time.
inline constexpr std::chrono::seconds kCheckpointFailLogInterval{60};

// One pass. The session manager (when registered) releases the waits open for the reaper's age:
// their triggers are cancelled and the overlay is given up, nothing is emitted, but the waits stay
// so that a long turn's stop still records its end and length over the row the reaper marks
// abandoned. Waits and session metadata idle for a day are forgotten. Then the housekeeping jobs
// run under one hold of the Db lock.
void maintenance_pass(App& app);

// One maintenance pass: the three periodic jobs in order under one hold of the lock.
void run_maintenance(db::Db& db, const util::Clock& clock = util::system_clock());

// Feature state of the App: the periodic task, on `timers` (which outlive it).
struct Maintenance {
  Maintenance(runtime::Timers& timers, App& app);
  runtime::Periodic periodic;
};

// Starts the task, which the App holds.
void start_maintenance(App& app, runtime::Timers& timers);

// Feature state of the App: the log's checkpoints, a pass every kWalCheckpointInterval on
// `timers` (which outlive it) over a connection of its own.
struct WalCheckpoints {
  // A pass holds the checkpointer, which a pass still running when the task stops may outlive.
  WalCheckpoints(runtime::Timers& timers, std::shared_ptr<db::WalCheckpointer> checkpointer);
  runtime::Periodic periodic;
};

// Starts the checkpoints of the store's file at `path`; when its connection cannot be opened the
// store keeps SQLite's automatic checkpoints, and the reason is logged.
void start_wal_checkpoints(App& app, runtime::Timers& timers, const std::filesystem::path& path);

}  // namespace zoplin::app
