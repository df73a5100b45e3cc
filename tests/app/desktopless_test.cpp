// The in-memory desktop: what it prints and its main loop until an exit signal or Quit.
#include "app/desktopless.hpp"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "app/exit_signals.hpp"
#include "platform/fake/fake_platform.hpp"
#include "support/test_env.hpp"

namespace zoplin::app {
namespace {

TEST(Desktopless, TheInMemoryDesktopEchoesWhatItIsAsked) {
  auto platform = desktopless_platform();
  test::LogCapture log;
  platform.events->emit("wait:ended", json{{"session_id", "s1"}});
  platform.overlay_panel->show_without_activating();
  platform.tray->set_icon(platform::TrayIcon::ready);
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{R"([zoplin][platform] emit wait:ended {"session_id":"s1"})",
                                      "[zoplin][platform] overlay panel show",
                                      "[zoplin][platform] tray icon ready"}));
  EXPECT_EQ(platform.monitors->primary_frame(), (platform::Rect{0, 0, 1920, 1080}));
}

// The signal mask is process-wide state, so the loop runs in a child process.
TEST(DesktoplessDeathTest, TheMainLoopRunsPostsUntilAnExitSignal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        app::exit_signals::install();
        auto platform = desktopless_platform();
        bool ran = false;
        std::thread other([&] {
          platform.main_thread->post_main([&] {
            ran = platform.main_thread->on_main_thread();
            ::kill(::getpid(), SIGTERM);
          });
        });
        int signal = run_main_loop(platform);
        other.join();
        bool dropped = !platform.main_thread->post_main([] {});
        std::exit(ran && signal == SIGTERM && dropped ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "");
}

// Quit from a worker ends the loop with no signal at all; the signal waiter does not keep it alive.
TEST(DesktoplessDeathTest, QuitFromAnyThreadEndsTheMainLoop) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        app::exit_signals::install();
        auto platform = desktopless_platform();
        std::thread other([&] { platform.main_thread->quit(); });
        run_main_loop(platform);
        other.join();
        std::exit(platform.main_thread->post_main([] {}) ? 2 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace zoplin::app
