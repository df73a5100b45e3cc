// A list of what a fake was asked, safe to add to from any thread.
#pragma once

#include <mutex>
#include <vector>

namespace zoplin::platform::fake {

template <class T>
class Recorded {
 public:
  void add(T value) {
    std::lock_guard guard(mutex_);
    values_.push_back(std::move(value));
  }
  std::vector<T> all() const {
    std::lock_guard guard(mutex_);
    return values_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<T> values_;
};

}  // namespace zoplin::platform::fake
