// DelayedSlot: a delayed task that its owner can restart and cancel, with the cancellation checked
// under the owner's own mutex. Each arm takes a new generation number; the fired timer takes the
// owner's mutex and starts the work only if its generation is still the slot's current one. So a
// newer arm or a cancel wins even when the old timer already fired and its callback is waiting
// for a thread: a cancelled task never starts its work.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "runtime/timers.hpp"

namespace zoplin::runtime {

class DelayedSlot {
 public:
  // `owner_mutex` is the mutex of the object holding the slot (a session manager's, say). The
  // owner outlives every callback of `timers` that may still run: it is destroyed only after the
  // runtime has stopped, or, under virtual time, after the timers source.
  DelayedSlot(std::mutex& owner_mutex, Timers& timers);
  // With the owner's mutex held, like every other call: cancels the pending task.
  ~DelayedSlot();
  DelayedSlot(const DelayedSlot&) = delete;
  DelayedSlot& operator=(const DelayedSlot&) = delete;

  // Caller holds the owner's mutex. Schedules `work` after `delay` in place of any pending task.
  // When the timer fires, the owner's mutex is taken to check the generation and released again
  // before `work` starts: the work runs without the lock, behind the barrier under `name`.
  void arm(Duration delay, std::string name, std::function<void()> work);

  // Caller holds the owner's mutex. The pending task, if any, never starts.
  void cancel();

  // Caller holds the owner's mutex. True between an arm and the start of its work (or a cancel).
  bool pending() const;

 private:
  struct State {
    std::mutex* owner;
    std::uint64_t generation = 0;
    bool pending = false;
  };

  Timers& timers_;
  std::shared_ptr<State> state_;
  std::shared_ptr<Timer> timer_;
};

}  // namespace zoplin::runtime
