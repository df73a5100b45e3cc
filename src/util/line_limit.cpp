// The line limit's count.
#include "util/line_limit.hpp"

#include <utility>

namespace zoplin::util {

std::optional<int> LineLimit::take(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  if (last_ && now - *last_ < interval_) {
    // `last_` stays put here, so takes at 0, 5 and 10 s with a 10 s interval return 0, nothing and
    // 1.
    ++held_;
    return std::nullopt;
  }
  last_ = now;
  return std::exchange(held_, 0);
}

void LineLimit::reset() {
  std::lock_guard lock(mutex_);
  last_.reset();
  held_ = 0;
}

}  // namespace zoplin::util
