// The refill policy: which card kinds have a refill in flight (BufferManager and the RefillGuard
// each refill task holds), the decision to start one (kick_refill) and the poller that asks once
// a minute.
#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "context/app.hpp"
#include "runtime/periodic.hpp"
#include "runtime/timers.hpp"

namespace zoplin::buffer {

// Managed state for the whole run: the kinds whose refill is running. Its mutex is held only for
// a test-and-insert or a removal, never together with another lock. Thread-safe. Always owned by
// a shared_ptr (the guards share it).
class BufferManager : public std::enable_shared_from_this<BufferManager> {
 public:
  class RefillGuard;

  // Marks the kind as in flight unless it already is. The mark lives as long as the returned
  // guard; null when a refill of the kind is already running.
  std::shared_ptr<RefillGuard> try_claim(std::string kind);

  bool in_flight(std::string_view kind) const;
  std::vector<std::string> in_flight() const;

 private:
  void release(const std::string& kind) noexcept;

  mutable std::mutex mutex_;
  std::set<std::string, std::less<>> kinds_;
};

// Held by a refill task for its whole life. It keeps the manager alive, so it may be dropped
// anywhere and at any time: at the end of a run, when the run throws, or when a task that never
// ran is discarded by a runtime that shut down, even after the App has let go of the manager.
class BufferManager::RefillGuard {
 public:
  RefillGuard(std::shared_ptr<BufferManager> manager, std::string kind)
      : manager_(std::move(manager)), kind_(std::move(kind)) {}
  ~RefillGuard() { manager_->release(kind_); }
  RefillGuard(const RefillGuard&) = delete;
  RefillGuard& operator=(const RefillGuard&) = delete;

  const std::string& kind() const { return kind_; }

 private:
  std::shared_ptr<BufferManager> manager_;
  std::string kind_;
};
using RefillGuard = BufferManager::RefillGuard;

// Starts one background refill of the kind when it is switched on, not in its back-off after a
// failure, at or below its stock threshold and not already refilling; otherwise does nothing.
// Synchronous and cheap (a few indexed statements, no network): the run goes to the runtime's
// blocking pool. The caller must not hold the Db lock. Without a registered BufferManager or
// Runtime (before start-up has made them) nothing starts.
void kick_refill(App& app, std::string_view kind);

// The poller task, managed state for the whole run (its own type, so that other periodic tasks of
// the shell can be registered beside it).
struct Poller {
  Poller(runtime::Timers& timers, App& app);
  runtime::Periodic periodic;
};

// Kicks vocab, concept and news at once, then again 60 s after each pass ends, on the runtime's
// io pool; the poller is registered with the App. Called once at start-up. The overload takes the
// timers to run on (virtual time in tests).
void spawn_poller(App& app);
void spawn_poller(App& app, runtime::Timers& timers);

inline constexpr runtime::Duration kPollInterval = std::chrono::seconds(60);

}  // namespace zoplin::buffer
