// Posting closures onto the GLib main loop.
#include "platform/gtk/gtk_main_thread.hpp"

#include <glib.h>
#include <gtk/gtk.h>

namespace zoplin::platform::gtk {
namespace {

struct Posted {
  MainThread::Task task;
  std::shared_ptr<std::atomic<bool>> ended;
};

gboolean run_posted(gpointer data) {
  auto* posted = static_cast<Posted*>(data);
  if (!posted->ended->load()) posted->task();
  return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) { std::unique_ptr<Posted> owned(static_cast<Posted*>(data)); }

}  // namespace

GtkMainThread::GtkMainThread()
    : main_id_(std::this_thread::get_id()), ended_(std::make_shared<std::atomic<bool>>(false)) {}

void GtkMainThread::end() { ended_->store(true); }

void GtkMainThread::quit() {
  // gtk_main_quit belongs to the loop's thread; a post after the loop ended is dropped, as the
  // loop is gone already.
  post_main([] { gtk_main_quit(); });
}

bool GtkMainThread::post_impl(Task task) {
  if (ended_->load()) return false;
  if (on_main_thread()) {
    task();
    return true;
  }
  // GLib takes the payload and frees it with free_posted whether or not it ran.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted,
                  std::make_unique<Posted>(Posted{std::move(task), ended_}).release(), free_posted);
  return true;
}

}  // namespace zoplin::platform::gtk
