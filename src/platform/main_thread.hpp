// The main thread and its event loop: windows, the tray and the monitors are only touched there;
// other threads hand it closures.
#pragma once

#include <functional>

namespace zoplin::platform {

class MainThread {
 public:
  using Task = std::function<void()>;
  virtual ~MainThread() = default;

  // Called on the main thread, runs the task before returning; from any other thread, queues it
  // on the event loop behind earlier posts and returns at once. A post after the loop has ended
  // drops the task and answers false. An exception leaving the task is logged and stopped here.
  bool post_main(Task task);

  virtual bool on_main_thread() const = 0;

  // Quit: ends the event loop once the task it runs now is done; the program's shutdown follows.
  // Any thread.
  virtual void quit() = 0;

 protected:
  // Receives the guarded task; runs or queues it as post_main describes.
  virtual bool post_impl(Task task) = 0;
};

}  // namespace zoplin::platform
