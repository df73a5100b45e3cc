// An injectable clock: production code asks a Clock for the time so tests can run in virtual time.
#pragma once

#include <atomic>
#include <chrono>

namespace zoplin::util {

using SysTime = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual SysTime now() const = 0;
};

// The real wall clock.
class SystemClock final : public Clock {
 public:
  SysTime now() const override;
};

// A clock that only moves when told to; safe to read and move from several threads.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(SysTime start) : ns_(start.time_since_epoch().count()) {}
  SysTime now() const override { return SysTime(std::chrono::nanoseconds(ns_.load())); }
  void set(SysTime t) { ns_.store(t.time_since_epoch().count()); }
  void advance(std::chrono::nanoseconds d) { ns_.fetch_add(d.count()); }

 private:
  std::atomic<long long> ns_;
};

// The process's wall clock, for callers that are not handed another.
const Clock& system_clock();

}  // namespace zoplin::util
