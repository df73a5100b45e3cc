// The tray picture chosen from the wait state, posted to the main thread.
#include "tray/icon.hpp"

#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/fake_app.hpp"

namespace zoplin::tray {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(TrayState, OnTheMainThreadEachPictureIsSetAtOnce) {
  test::FakeApp fx;
  // There is no drain() in this test: a call on the main thread must not go through the queue.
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
  // The thread has already been joined, so the empty list shows that the pictures wait for the
  // main thread's queue and aren't merely late.
  EXPECT_THAT(fx.tray().icons(), IsEmpty());
  fx.main_thread().drain();
  EXPECT_THAT(fx.tray().icons(), ElementsAre(TrayIcon::waiting, TrayIcon::ready));

  fx.main_thread().end_loop();
  // Once the loop has ended, even a call from this thread leaves no trace, and the count stays at
  // two.
  set_tray_icon(fx.app(), TrayIcon::idle);
  EXPECT_EQ(fx.tray().icons().size(), 2u);
}

TEST(TrayState, OnlyTheExactTextsPickTheirPictures) {
  // The match is by exact bytes, with no trimming or case folding, and whatever fails it shows the
  // idle picture.
  struct Case {
    const char* state;
    TrayIcon icon;
  } cases[] = {{"ready", TrayIcon::ready}, {"waiting", TrayIcon::waiting}, {"idle", TrayIcon::idle},
               {"Ready", TrayIcon::idle},  {"WAITING", TrayIcon::idle},    {"", TrayIcon::idle},
               {"ready ", TrayIcon::idle}};
  for (const auto& c : cases) EXPECT_EQ(tray_icon_for(c.state), c.icon) << c.state;
  test::FakeApp fx;
  set_tray_state(fx.app(), "waiting");
  EXPECT_THAT(fx.tray().icons(), ElementsAre(TrayIcon::waiting));
}

}  // namespace
}  // namespace zoplin::tray
