// When a page whose web process ended is loaded again: at once the first few times, then after a
// pause that doubles with every further end within a minute, so a renderer that keeps crashing
// does not spin, and a page is always loaded again in the end.
#pragma once

#include <chrono>
#include <deque>

namespace zoplin::platform {

class ReloadBackoff {
 public:
  using Clock = std::chrono::steady_clock;

  // Ends within this window count towards the pause.
  static constexpr std::chrono::seconds kWindow{60};
  // This many ends within the window reload at once.
  static constexpr std::size_t kFreeEnds = 3;
  static constexpr std::chrono::milliseconds kFirstPause{1000};
  static constexpr std::chrono::milliseconds kLongestPause{30000};

  // Notes an end at `now` and answers how long to wait before loading the page again.
  std::chrono::milliseconds on_end(Clock::time_point now);

 private:
  std::deque<Clock::time_point> ends_;
};

}  // namespace zoplin::platform
