// The tray picture chosen from the wait state, posted to the main thread.
#include "overlay/tray_icon.hpp"

#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/fake_app.hpp"

namespace zoplin::overlay {
namespace {

using platform::TrayIcon;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Feeds state texts to set_tray_state and reads the pictures the fake tray recorded. On the main
// thread the picture is set within the call, while other threads' requests wait until drain. A
// text that differs in case or by a trailing space falls back to idle.
TEST(TrayState, OnlyTheExactTextsPickTheirPictures) {
  test::FakeApp fx;
  for (const char* state : {"ready", "waiting", "idle", "Ready", "", "waiting "})
    set_tray_state(fx.app(), state);
  EXPECT_THAT(fx.tray().icons(), ElementsAre(TrayIcon::ready, TrayIcon::waiting, TrayIcon::idle,
                                             TrayIcon::idle, TrayIcon::idle, TrayIcon::idle));
}

TEST(TrayState, OtherThreadsQueueInOrderAndADroppedPostIsIgnored) {
  test::FakeApp fx;
  std::thread([&] {
    set_tray_state(fx.app(), "waiting");
    set_tray_state(fx.app(), "ready");
  }).join();
  EXPECT_THAT(fx.tray().icons(), IsEmpty());
  fx.main_thread().drain();
  EXPECT_THAT(fx.tray().icons(), ElementsAre(TrayIcon::waiting, TrayIcon::ready));

  fx.main_thread().end_loop();
  set_tray_state(fx.app(), "idle");
  // The two are those from the drain, as the last call added none.
  EXPECT_EQ(fx.tray().icons().size(), 2u);
}

}  // namespace
}  // namespace zoplin::overlay
