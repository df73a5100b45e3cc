// A main thread under the test's control: the thread that made it is the main thread; posts from
// there run at once, posts from elsewhere wait until the test drains the queue.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/main_thread.hpp"

namespace zoplin::platform::fake {

class FakeMainThread final : public MainThread {
 public:
  FakeMainThread() : main_id_(std::this_thread::get_id()) {}

  bool on_main_thread() const override { return std::this_thread::get_id() == main_id_; }
  void quit() override { end_loop(); }

  // Runs the queued tasks in order on the calling thread, including tasks they post; answers how
  // many ran.
  std::size_t drain();
  // The event loop of a run without a desktop: runs the tasks on the calling thread as they are
  // posted, until end_loop is called (from any thread).
  void run();
  // Ends the event loop: queued tasks are discarded and later posts dropped.
  void end_loop();

  std::size_t queued() const;
  // Every post, and those dropped because the loop had ended.
  std::size_t posts() const;
  std::size_t dropped() const;

 protected:
  bool post_impl(Task task) override;

 private:
  const std::thread::id main_id_;
  mutable std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<Task> queue_;
  bool ended_ = false;
  std::size_t posts_ = 0;
  std::size_t dropped_ = 0;
};

}  // namespace zoplin::platform::fake
