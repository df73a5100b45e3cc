// The main thread of the GTK desktop: posts from other threads become idle sources of the default
// GLib main context; after end() they are dropped, also those already queued.
#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include "platform/main_thread.hpp"

namespace zoplin::platform::gtk {

class GtkMainThread final : public MainThread {
 public:
  // The calling thread becomes the main thread.
  GtkMainThread();

  bool on_main_thread() const override { return std::this_thread::get_id() == main_id_; }
  void quit() override;
  // Marks the loop as ended: later posts answer false, queued ones do not run. Any thread.
  void end();

 protected:
  bool post_impl(Task task) override;

 private:
  const std::thread::id main_id_;
  std::shared_ptr<std::atomic<bool>> ended_;
};

}  // namespace zoplin::platform::gtk
