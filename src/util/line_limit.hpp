// A limit on a repeating log line: at most one line an interval, the next one telling how many
// were held back meanwhile, so that a fault that repeats every second (a full disk) does not
// fill the log while its first occurrence and its persistence stay visible.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>

namespace zoplin::util {

class LineLimit {
 public:
  using Clock = std::chrono::steady_clock;
  explicit LineLimit(Clock::duration interval) : interval_(interval) {}

  // Nothing when a line went out within the interval (the occurrence is counted); otherwise the
  // number of occurrences held back since the last line, and this one counts as a line.
  std::optional<int> take(Clock::time_point now = Clock::now());

  // Forgets the last line and the count.
  void reset();

 private:
  std::mutex mutex_;  // a leaf lock
  Clock::duration interval_;
  std::optional<Clock::time_point> last_;
  int held_ = 0;
};

}  // namespace zoplin::util
