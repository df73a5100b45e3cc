// ManualTimers: virtual time for tests. Nothing fires until the test moves the time; callbacks
// then run on the test's own thread, in due order, so runs are deterministic.
#pragma once

#include <cstddef>
#include <memory>

#include "runtime/timers.hpp"
#include "util/clock.hpp"

namespace zoplin::runtime {

class ManualTimers final : public Timers {
 public:
  // `clock`, when given, is moved along with the virtual time, so code reading the wall clock
  // sees the same passage of time.
  explicit ManualTimers(util::ManualClock* clock = nullptr);
  ~ManualTimers() override;

  // Virtual time since construction.
  Duration now() const;

  // Moves the time forward by `d`. Each timer due on the way fires at its due time (the time
  // stands there while its callback runs), earlier ones first, equal ones in the order they
  // were set; timers set by callbacks are included when they fall due within `d`.
  void advance(Duration d);

  // Like advance, but fired callbacks are only queued, as a real timer's callback waits for a
  // free thread; run_fired runs them. Lets a test act between a timer's firing and its callback.
  void fire(Duration d);
  std::size_t run_fired();

  // Time passing while a callback runs (a pass that takes a while); fires nothing. May be called
  // from inside a callback.
  void elapse(Duration d);

  // Timers set and neither fired nor cancelled.
  std::size_t pending() const;

  struct Core;  // the queue, shared with the handles it gave out

 protected:
  std::shared_ptr<Timer> after_impl(Duration delay, std::function<void()> fn) override;

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace zoplin::runtime
