// The GLib main loop as the program's main thread: Quit from a worker ends it, later posts drop.
#include <thread>

#include <gtest/gtest.h>

#include "desktop/desktop_env.hpp"
#include "platform/gtk/gtk_main_thread.hpp"
#include "platform/gtk/gtk_platform.hpp"

namespace zoplin::platform::gtk {
namespace {

class GtkLoop : public test::DesktopTest {};

TEST_F(GtkLoop, QuitFromAWorkerEndsTheLoopAfterThePostsBeforeIt) {
  Platform platform;
  platform.main_thread = std::make_unique<GtkMainThread>();
  auto& main = *platform.main_thread;
  bool ran_before_quit = false;
  std::thread worker([&] {
    main.post_main([&] { ran_before_quit = main.on_main_thread(); });
    main.quit();
  });
  run_loop(platform);  // returns only through the quit
  worker.join();
  EXPECT_TRUE(ran_before_quit);
  EXPECT_FALSE(main.post_main([] {}));
}

}  // namespace
}  // namespace zoplin::platform::gtk
