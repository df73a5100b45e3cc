// The tray picture chosen from the wait state, posted to the main thread.
#include "overlay/tray_icon.hpp"

#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/fake_app.hpp"

namespace zoplin::overlay {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(TrayState, OnTheMainThreadEachPictureIsSetAtOnce) {
  test::FakeApp fx;
  for (TrayIcon icon : {TrayIcon::ready, TrayIcon::waiting, TrayIcon::idle})
    set_tray_icon(fx.app(), icon);
  EXPECT_THAT(fx.tray().icons(), ElementsAre(TrayIcon::ready, TrayIcon::waiting, TrayIcon::idle));
}

TEST(TrayState, OtherThreadsQueueInOrderAndADroppedPostIsIgnored) {
  test::FakeApp fx;
  std::thread([&] {
    set_tray_icon(fx.app(), TrayIcon::waiting);
    set_tray_icon(fx.app(), TrayIcon::ready);
  }).join();
  EXPECT_THAT(fx.tray().icons(), IsEmpty());
  fx.main_thread().drain();
  EXPECT_THAT(fx.tray().icons(), ElementsAre(TrayIcon::waiting, TrayIcon::ready));

  fx.main_thread().end_loop();
  set_tray_icon(fx.app(), TrayIcon::idle);
  EXPECT_EQ(fx.tray().icons().size(), 2u);
}

}  // namespace
}  // namespace zoplin::overlay
