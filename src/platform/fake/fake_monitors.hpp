// Monitors the test sets up; counts how often the list was asked for.
#pragma once

#include <mutex>

#include "platform/monitors.hpp"

namespace zoplin::platform::fake {

// Answers from values a test stores, with one mutex guarding them and the counter. The list and
// the primary frame are set separately, so neither has to agree with the other, and both are empty
// at first.
class FakeMonitors final : public Monitors {
 public:
  std::vector<Monitor> list() const override {
    std::lock_guard guard(mutex_);
    // Counted under the same lock as the copy; primary_frame() leaves the counter alone.
    ++lists_;
    return monitors_;
  }
  std::optional<Rect> primary_frame() const override {
    std::lock_guard guard(mutex_);
    return primary_frame_;
  }

  void set(std::vector<Monitor> monitors) {
    std::lock_guard guard(mutex_);
    monitors_ = std::move(monitors);
  }
  void set_primary_frame(std::optional<Rect> frame) {
    std::lock_guard guard(mutex_);
    primary_frame_ = frame;
  }
  int lists() const {
    std::lock_guard guard(mutex_);
    return lists_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Monitor> monitors_;
  std::optional<Rect> primary_frame_;
  mutable int lists_ = 0;
};

}  // namespace zoplin::platform::fake
