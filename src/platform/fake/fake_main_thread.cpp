// The test-driven main-thread queue.
#include "platform/fake/fake_main_thread.hpp"

namespace zoplin::platform::fake {

// Runs a task at once when the main thread posts it and queues it otherwise, for drain() or run()
// to take from the front. Tasks run outside the lock, so they may post again. Once end_loop() has
// set ended_, nothing clears it, and each later post is counted as dropped and answered with
// false.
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
      posted_.notify_one();
      return true;
    }
  }
  // This runs ahead of tasks other threads queued earlier, as the queue is not consulted.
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

void FakeMainThread::run() {
  for (;;) {
    Task task;
    {
      std::unique_lock lock(mutex_);
      posted_.wait(lock, [this] { return ended_ || !queue_.empty(); });
      // Tested before front(), because end_loop() also empties the queue.
      if (ended_) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
  }
}

void FakeMainThread::end_loop() {
  std::deque<Task> dropped;  // destroyed outside the lock
  {
    std::lock_guard guard(mutex_);
    ended_ = true;
    dropped.swap(queue_);
  }
  posted_.notify_all();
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
