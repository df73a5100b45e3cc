// The kick: the checks under the Db lock, the claim, and the run on the blocking pool.
#include "buffer/kick.hpp"

#include <algorithm>
#include <exception>

#include <fmt/format.h>

#include "buffer/events.hpp"
#include "buffer/in_flight.hpp"
#include "buffer/refill.hpp"
#include "db/db.hpp"
#include "runtime/barrier.hpp"
#include "runtime/runtime.hpp"
#include "settings/store.hpp"

namespace zoplin::buffer {
namespace {

// The checks under the Db lock: switched on, not backing off, stock at or below the threshold.
bool needs_refill(db::Db& db, db::CardKind kind) {
  auto conn = db.conn();
  auto off = settings::disabled_card_types(*conn);
  if (std::find(off.begin(), off.end(), db::to_text(kind)) != off.end()) return false;
  if (recently_failed(*conn, kind)) return false;
  return !above_threshold(*conn, kind);
}

void kick(App& app, db::CardKind kind) {
  auto manager = app.try_buffer_manager();
  auto runtime = app.try_runtime();
  if (!manager || !runtime) return;
  if (!needs_refill(app.db(), kind)) return;
  auto guard = manager->try_claim(kind);
  if (!guard) return;
  // The task owns the guard: the mark goes when the run ends, throws, or when a runtime that
  // shut down discards the task unrun. The App outlives every task (the shell shuts the runtime
  // down before the App goes).
  // A batch dropped for changed settings is asked for again once this run's claim is gone.
  runtime->spawn_blocking(fmt::format("refill {}", db::to_text(kind)), [&app, guard]() mutable {
    const db::CardKind kind = guard->kind();
    bool again = run_refill(app, kind);
    guard.reset();
    if (again) kick_refill(app, kind);
  });
}

}  // namespace

void kick_refill(App& app, db::CardKind kind) {
  // Callers are serves and commands that must not lose their result to a failed kick.
  try {
    kick(app, kind);
  } catch (...) {
    runtime::log_task_failure(fmt::format("kick_refill {}", db::to_text(kind)),
                              std::current_exception());
  }
}

}  // namespace zoplin::buffer
