// Timers: the source of delayed callbacks, real (asio steady timers) or virtual (ManualTimers in
// tests), so that delayed and periodic tasks run the same code in both.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace zoplin::runtime {

using Duration = std::chrono::nanoseconds;

// One scheduled callback.
class Timer {
 public:
  virtual ~Timer() = default;
  // Stops the timer if it has not fired; true when this call stopped it. A timer that already
  // fired may still have its callback waiting for a thread, and that callback still runs: an
  // owner that must not start cancelled work checks its own state when called (see DelayedSlot).
  virtual bool cancel() = 0;
};

class Timers {
 public:
  virtual ~Timers() = default;
  // Calls `fn` once, `delay` from now, behind the exception barrier under `name`. Dropping the
  // returned handle does not cancel the timer.
  std::shared_ptr<Timer> after(Duration delay, std::string name, std::function<void()> fn);

 protected:
  virtual std::shared_ptr<Timer> after_impl(Duration delay, std::function<void()> fn) = 0;
};

}  // namespace zoplin::runtime
