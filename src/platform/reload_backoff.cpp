// The pause before a page is loaded again after its web process ended.
#include "platform/reload_backoff.hpp"

#include <algorithm>

namespace zoplin::platform {

std::chrono::milliseconds ReloadBackoff::on_end(Clock::time_point now) {
  while (!ends_.empty() && now - ends_.front() >= kWindow) ends_.pop_front();
  ends_.push_back(now);
  if (ends_.size() <= kFreeEnds) return std::chrono::milliseconds(0);
  // The fourth end within the window waits the first pause, each further one twice as long.
  const std::size_t doublings = std::min<std::size_t>(ends_.size() - kFreeEnds - 1, 16);
  return std::min(kFirstPause * (std::int64_t{1} << doublings), kLongestPause);
}

}  // namespace zoplin::platform
