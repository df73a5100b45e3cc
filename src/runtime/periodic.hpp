// Periodic: a task that runs its first pass at once (or after a first delay), then each next pass
// a fixed interval after the previous pass ended, so slow passes never pile up.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "runtime/timers.hpp"

namespace zoplin::runtime {

class Periodic {
 public:
  // Starts the task on `timers`, which outlives it. Passes run where the timers' callbacks run;
  // an exception in a pass is logged under `name` and the next pass is still scheduled.
  Periodic(Timers& timers, std::string name, Duration interval, std::function<void()> pass,
           Duration first_delay = Duration::zero());
  // Stops the task.
  ~Periodic();
  Periodic(const Periodic&) = delete;
  Periodic& operator=(const Periodic&) = delete;

  // No pass starts after this returns; a pass already running finishes (it is not waited for).
  // May be called from inside a pass.
  void stop();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace zoplin::runtime
