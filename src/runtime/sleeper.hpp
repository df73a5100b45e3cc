// Sleeper: pauses of blocking code (retry pauses on the blocking pool) behind an interface, so
// tests pass them in virtual time instead of waiting.
#pragma once

#include <mutex>
#include <vector>

#include "runtime/timers.hpp"
#include "util/clock.hpp"

namespace zoplin::runtime {

class Sleeper {
 public:
  virtual ~Sleeper() = default;
  virtual void sleep_for(Duration d) = 0;
};

// Really blocks the calling thread; on a thread under a cancel signal (the blocking pool) it
// returns early once the signal is raised.
class RealSleeper final : public Sleeper {
 public:
  void sleep_for(Duration d) override;
};

// Returns at once, records each pause and moves `clock` (when given) by it.
class ManualSleeper final : public Sleeper {
 public:
  explicit ManualSleeper(util::ManualClock* clock = nullptr) : clock_(clock) {}
  void sleep_for(Duration d) override;
  std::vector<Duration> slept() const;

 private:
  util::ManualClock* clock_;
  mutable std::mutex mutex_;
  std::vector<Duration> slept_;
};

// The process's real sleeper, for callers that are not handed another.
Sleeper& real_sleeper();

}  // namespace zoplin::runtime
