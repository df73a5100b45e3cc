// Cancellation of blocking work at shutdown: the runtime raises one signal before it joins its
// blocking pool, so a request or a retry pause on a pool thread gives up instead of holding the
// join (a generation request may otherwise wait 120 s for its answer).
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "runtime/timers.hpp"

namespace zoplin::runtime {

class CancelSignal {
 public:
  // Raises the signal for good and wakes every pause waiting on it. Any thread.
  void raise();
  bool raised() const { return flag_.load(std::memory_order_acquire); }
  // The flag itself, for code that polls it (the HTTP client's progress callback).
  const std::atomic<bool>& flag() const { return flag_; }
  // Sleeps for `d` or until the signal is raised, whichever comes first.
  void sleep_for(Duration d) const;

 private:
  std::atomic<bool> flag_{false};
  mutable std::mutex mutex_;
  mutable std::condition_variable raised_cv_;
};

// The signal the calling thread works under: the one of the runtime whose blocking pool runs it,
// or the one a CancelScope bound; null elsewhere.
const CancelSignal* current_cancel();

// Binds `signal` to the calling thread for the scope's life (pool threads, tests).
class CancelScope {
 public:
  explicit CancelScope(const CancelSignal* signal);
  ~CancelScope();
  CancelScope(const CancelScope&) = delete;
  CancelScope& operator=(const CancelScope&) = delete;

 private:
  const CancelSignal* previous_;
};

}  // namespace zoplin::runtime
