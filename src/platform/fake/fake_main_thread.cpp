// The test-driven main-thread queue.
#include "platform/fake/fake_main_thread.hpp"

namespace zoplin::platform::fake {

bool FakeMainThread::post_impl(Task task) {
  {
    std::lock_guard guard(mutex_);
    ++posts_;
    if (ended_) {
      ++dropped_;
      return false;
    }
    if (!on_main_thread()) {
      queue_.push_back(std::move(task));
      return true;
    }
  }
  task();
  return true;
}

std::size_t FakeMainThread::drain() {
  std::size_t ran = 0;
  for (;;) {
    Task task;
    {
      std::lock_guard guard(mutex_);
      if (queue_.empty()) return ran;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
    ++ran;
  }
}

void FakeMainThread::end_loop() {
  std::lock_guard guard(mutex_);
  ended_ = true;
  queue_.clear();
}

std::size_t FakeMainThread::queued() const {
  std::lock_guard guard(mutex_);
  return queue_.size();
}

std::size_t FakeMainThread::posts() const {
  std::lock_guard guard(mutex_);
  return posts_;
}

std::size_t FakeMainThread::dropped() const {
  std::lock_guard guard(mutex_);
  return dropped_;
}

}  // namespace zoplin::platform::fake
