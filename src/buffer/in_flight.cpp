// The in-flight set, the kick decision and the poller.
#include "buffer/in_flight.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <exception>

#include "buffer/events.hpp"
#include "buffer/refill.hpp"
#include "db/db.hpp"
#include "runtime/barrier.hpp"
#include "runtime/runtime.hpp"
#include "settings/store.hpp"

namespace zoplin::buffer {
namespace {

constexpr const char* kPolledKinds[] = {"vocab", "concept", "news"};

// The checks under the Db lock: switched on, not backing off, stock at or below the threshold.
bool needs_refill(db::Db& db, std::string_view kind) {
  auto conn = db.conn();
  auto off = settings::disabled_card_types(*conn);
  if (std::find(off.begin(), off.end(), kind) != off.end()) return false;
  if (recently_failed(*conn, kind)) return false;
  return ready_count(*conn, kind) <= refill_threshold(kind);
}

void kick(App& app, std::string_view kind) {
  auto manager = app.try_state<BufferManager>();
  auto runtime = app.try_state<runtime::Runtime>();
  if (!manager || !runtime) return;
  if (!needs_refill(app.state<db::Db>(), kind)) return;
  auto guard = manager->try_claim(std::string(kind));
  if (!guard) return;
  // The task owns the guard: the mark goes when the run ends, throws, or when a runtime that
  // shut down discards the task unrun. The App outlives every task (the shell shuts the runtime
  // down before the App goes).
  runtime->spawn_blocking(fmt::format("refill {}", kind),
                          [&app, guard] { run_refill(app, guard->kind()); });
}

}  // namespace

std::shared_ptr<RefillGuard> BufferManager::try_claim(std::string kind) {
  {
    std::lock_guard lock(mutex_);
    if (!kinds_.insert(kind).second) return nullptr;
  }
  try {
    return std::make_shared<RefillGuard>(shared_from_this(), kind);
  } catch (...) {
    release(kind);
    throw;
  }
}

bool BufferManager::in_flight(std::string_view kind) const {
  std::lock_guard lock(mutex_);
  return kinds_.find(kind) != kinds_.end();
}

std::vector<std::string> BufferManager::in_flight() const {
  std::lock_guard lock(mutex_);
  return {kinds_.begin(), kinds_.end()};
}

void BufferManager::release(const std::string& kind) noexcept {
  try {
    std::lock_guard lock(mutex_);
    kinds_.erase(kind);
  } catch (...) {
    // Only a broken mutex throws here; the kind would then stay marked, which holds back its
    // refills but breaks nothing else.
    runtime::log_task_failure("refill guard", std::current_exception());
  }
}

void kick_refill(App& app, std::string_view kind) {
  // Callers are serves and commands that must not lose their result to a failed kick.
  try {
    kick(app, kind);
  } catch (...) {
    runtime::log_task_failure(fmt::format("kick_refill {}", kind), std::current_exception());
  }
}

Poller::Poller(runtime::Timers& timers, App& app)
    : periodic(timers, "buffer poller", kPollInterval, [&app] {
        for (const char* kind : kPolledKinds) kick_refill(app, kind);
      }) {}

void spawn_poller(App& app) { spawn_poller(app, app.state<runtime::Runtime>().timers()); }

void spawn_poller(App& app, runtime::Timers& timers) {
  app.manage(std::make_shared<Poller>(timers, app));
}

}  // namespace zoplin::buffer
