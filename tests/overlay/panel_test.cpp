// Overlay placement: corners of the chosen display, fallbacks and resizing.
#include "overlay/panel.hpp"

#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/fake_app.hpp"

namespace zoplin::overlay {
namespace {

using platform::Monitor;
using platform::Point;
using platform::Rect;
using platform::TrayIcon;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Drives the overlay functions against a fake app with two monitors. Position and display are
// written as settings rows, and the results are read from what the fake panel and tray recorded.
// The calls made on the test's own thread act at once, while those from another thread wait in a
// queue until the main thread is drained. Placement reads the settings anew on each call, but
// resizing also remembers the last height, so the order of resizes matters. The last tests cover
// panel setup and the rewriting of an old display setting.
Monitor screen(std::uint64_t number, Rect frame, Rect visible, std::uint32_t vendor = 0,
               std::uint32_t model = 0) {
  Monitor m;
  m.number = number;
  m.name = "screen " + std::to_string(number);
  m.frame = frame;
  m.visible = visible;
  m.vendor = vendor;
  m.model = model;
  return m;
}

// A laptop at the origin with a 25-pixel top bar, and an external monitor to its right.
const Monitor kLaptop = screen(1, {0, 0, 1440, 900}, {0, 25, 1440, 875});
// Vendor 16 and model 7 give this monitor the id v16m7s0, which the settings below refer to. The
// laptop has neither number, so its id is "1".
const Monitor kExternal = screen(2, {1440, 0, 1920, 1080}, {1440, 0, 1920, 1040}, 16, 7);

// GoogleTest builds a new fixture for each test, so no setting, recorded call or remembered height
// carries over.
class OverlayPanel : public ::testing::Test {
 protected:
  void SetUp() override { fx_.monitors().set({kLaptop, kExternal}); }

  // Takes the text exactly as it lies in the table, JSON quotes included. An UPDATE adds no row,
  // so the key must already have one.
  void store(const std::string& key, const std::string& raw) {
    auto conn = fx_.db().conn();
    ASSERT_TRUE(conn->execute("UPDATE settings SET value = ?1 WHERE key = ?2", raw, key));
  }
  std::string stored(const std::string& key) {
    auto conn = fx_.db().conn();
    return db::read_text(*conn, "SELECT value FROM settings WHERE key = ?1", key)
        .value_or("<none>");
  }

  test::FakeApp fx_;
};

TEST_F(OverlayPanel, CornersOfTheVisibleFrameTwentyPixelsIn) {
  struct Case {
    std::string stored;
    Point at;
  };
  // The laptop's visible frame is 0,25 1440x875. For a 320x200 window the right corners have x =
  // 1440 - 320 - 20 = 1100, and the bottom ones y = 25 + 875 - 200 - 20 = 680. Outer spaces and
  // missing quotes are accepted, but an unknown name or another letter case means bottom right.
  const Case cases[] = {
      {"\"top_left\"", {20, 45}},
      {"\"top_right\"", {1100, 45}},  // 20 below the top bar, 20 from the right edge
      {"\"bottom_left\"", {20, 680}},
      {"\"bottom_right\"", {1100, 680}},
      {"  \"top_left\" ", {20, 45}},
      {"top_left", {20, 45}},
      {"\"center\"", {1100, 680}},
      {"\"TOP_LEFT\"", {1100, 680}},
      {"\"\"", {1100, 680}},
      {"not json", {1100, 680}},
  };
  for (const auto& c : cases) {
    store("overlay_position", c.stored);
    EXPECT_EQ(corner_position(fx_.app(), 320, 200), c.at) << c.stored;
  }
}

TEST_F(OverlayPanel, TheChosenDisplayElseThePrimaryOne) {
  store("overlay_position", "\"top_left\"");
  struct Case {
    std::string stored;
    Point at;
  };
  // The external monitor's top left is 1440 + 20 = 1460 and 0 + 20 = 20. A text that matches no
  // display id ends at the laptop, which is primary because it sits at the origin.
  const Case cases[] = {
      {"\"v16m7s0\"", {1460, 20}}, {" v16m7s0 ", {1460, 20}},
      {"\"main\"", {20, 45}},      {"\"auto\"", {20, 45}},
      {"\"\"", {20, 45}},          {"\"v99m1s0\"", {20, 45}},  // no longer connected
      {"\"2\"", {20, 45}},                                     // a monitor number is not an id
  };
  for (const auto& c : cases) {
    store("overlay_display", c.stored);
    EXPECT_EQ(corner_position(fx_.app(), 320, 200), c.at) << c.stored;
  }
}

TEST_F(OverlayPanel, MissingSettingsMeanBottomRightOfThePrimary) {
  {
    // The block lets go of the connection before corner_position reads the settings itself.
    auto conn = fx_.db().conn();
    ASSERT_TRUE(
        conn->exec("DELETE FROM settings WHERE key IN ('overlay_position', "
                   "'overlay_display');"));
  }
  EXPECT_EQ(corner_position(fx_.app(), 320, 200), (Point{1100, 680}));
}

TEST_F(OverlayPanel, AreaFallsBackToFirstDisplayThenWindowMonitorThenPrimaryMonitor) {
  store("overlay_position", "\"top_left\"");
  auto off_origin = kLaptop;
  // With the laptop moved to x = 100 no monitor is at the origin and none is flagged, so there is
  // no primary display and the first in the list is taken.
  off_origin.frame.x = off_origin.visible.x = 100;
  fx_.monitors().set({kExternal, off_origin});
  EXPECT_EQ(corner_position(fx_.app(), 320, 200), (Point{1460, 20})) << "first display";

  fx_.monitors().set({});
  fx_.panel().set_monitor_frame(Rect{50, 60, 800, 600});
  // Set together with the window's monitor to show which one wins: 50 + 20 and 60 + 20 give 70,80,
  // not the 20,20 of this frame.
  fx_.monitors().set_primary_frame(Rect{0, 0, 1024, 768});
  EXPECT_EQ(corner_position(fx_.app(), 320, 200), (Point{70, 80})) << "window's monitor";

  fx_.panel().set_monitor_frame(std::nullopt);
  EXPECT_EQ(corner_position(fx_.app(), 320, 200), (Point{20, 20})) << "primary monitor";

  fx_.monitors().set_primary_frame(std::nullopt);
  // With no area left to measure from, the answer is no position instead of a made-up one.
  EXPECT_EQ(corner_position(fx_.app(), 320, 200), std::nullopt);
}

TEST_F(OverlayPanel, OffTheMainThreadPlacementUsesTheWindowsMonitor) {
  // The display list is empty off the main thread, so the two monitors from SetUp play no part.
  // The point is 800 - 320 - 20 = 460 and 600 - 200 - 20 = 380.
  fx_.panel().set_monitor_frame(Rect{0, 0, 800, 600});
  std::optional<Point> at;
  std::thread([&] { at = corner_position(fx_.app(), 320, 200); }).join();
  EXPECT_EQ(at, (Point{460, 380}));
}

TEST_F(OverlayPanel, PositionMovesTheWindowByItsOwnSize) {
  // The height now comes from the window: 25 + 875 - 300 - 20 = 580.
  fx_.panel().set_size(platform::Size{320, 300});
  position_overlay(fx_.app());
  EXPECT_THAT(fx_.panel().calls(), ElementsAre("move 1100,580"));

  // A window without a size, and then no window at all, leave the panel unmoved, so the count
  // below stays at one.
  fx_.panel().set_size(std::nullopt);
  position_overlay(fx_.app());
  fx_.panel().set_size(platform::Size{320, 300});
  fx_.panel().set_exists(false);
  position_overlay(fx_.app());
  EXPECT_EQ(fx_.panel().calls().size(), 1u);
}

TEST_F(OverlayPanel, ShowPlacesThenShowsThenSetsWaiting) {
  show_overlay(fx_.app());
  EXPECT_THAT(fx_.panel().calls(), ElementsAre("move 1100,680", "show"));
  EXPECT_THAT(fx_.tray().icons(), ElementsAre(TrayIcon::waiting));

  // Without a window the move and the show fall away, but the tray still changes to waiting.
  fx_.panel().set_exists(false);
  show_overlay(fx_.app());
  EXPECT_EQ(fx_.panel().calls().size(), 2u);
  EXPECT_THAT(fx_.tray().icons(), ElementsAre(TrayIcon::waiting, TrayIcon::waiting));
}

TEST_F(OverlayPanel, HideHidesThenSetsIdle) {
  hide_overlay(fx_.app());
  EXPECT_THAT(fx_.panel().calls(), ElementsAre("hide"));
  // As with showing, the tray turns idle even when there is no window to hide.
  fx_.panel().set_exists(false);
  hide_overlay(fx_.app());
  EXPECT_EQ(fx_.panel().calls().size(), 1u);
  EXPECT_THAT(fx_.tray().icons(), ElementsAre(TrayIcon::idle, TrayIcon::idle));
}

TEST_F(OverlayPanel, FromAnotherThreadTheWorkWaitsForTheMainLoop) {
  std::thread([&] {
    show_overlay(fx_.app());
    hide_overlay(fx_.app());
    resize_overlay(fx_.app(), 200);
    overlay_painted(fx_.app());
  }).join();
  // The thread has been joined, so a call made directly from it would already be recorded here.
  EXPECT_THAT(fx_.panel().calls(), IsEmpty());
  EXPECT_THAT(fx_.tray().icons(), IsEmpty());

  // Each of the four calls posts one task, and they run in the order they were posted.
  EXPECT_EQ(fx_.main_thread().drain(), 4u);
  EXPECT_THAT(fx_.panel().calls(), ElementsAre("move 1100,680", "show", "hide",
                                               "set_frame 1100,680 320x200", "painted"));
  EXPECT_THAT(fx_.tray().icons(), ElementsAre(TrayIcon::waiting, TrayIcon::idle));
}

TEST_F(OverlayPanel, AfterTheLoopEndedPostsAreDropped) {
  // Once the loop has ended, calls from the main thread are refused too. Show and hide post one
  // task each, which makes the two dropped ones.
  fx_.main_thread().end_loop();
  show_overlay(fx_.app());
  hide_overlay(fx_.app());
  EXPECT_THAT(fx_.panel().calls(), IsEmpty());
  EXPECT_THAT(fx_.tray().icons(), IsEmpty());
  EXPECT_EQ(fx_.main_thread().dropped(), 2u);
}

TEST_F(OverlayPanel, ResizeClampsAndSkipsHeightsWithinOnePixelOfTheLast) {
  struct Step {
    double asked;
    const char* call;  // nullptr: nothing happens
  };
  // The steps share one remembered height, so each depends on those before it. The frame is
  // clamped to 60 to 560 and its y is 900 - 20 - height, as in 880 - 301 = 579. A change of less
  // than one pixel is skipped: 299.01 is 0.99 from 300, while 301 is a full pixel away. Below 60
  // the height asked for is what counts, so 59.5 after 20 applies although the frame stays the
  // same.
  const Step steps[] = {
      {300, "set_frame 1100,580 320x300"},  // the first resize always applies
      {300.5, nullptr},
      {299.01, nullptr},
      {301, "set_frame 1100,579 320x301"},
      {20, "set_frame 1100,820 320x60 input 20"},  // below the page, the panel takes no clicks
      {20.5, nullptr},
      {59.5, "set_frame 1100,820 320x60 input 59.5"},  // the same frame, more of it taken
      {60.2, nullptr},  // clamps to the 60 already applied, within a pixel of what it takes
      {59.9, nullptr},
      {1000, "set_frame 1100,320 320x560"},
      {561, nullptr},
  };
  std::vector<std::string> expected;
  for (const auto& s : steps) {
    resize_overlay(fx_.app(), s.asked);
    if (s.call) expected.push_back(s.call);
    // The whole list is compared after each step, so a call from a step that should be skipped
    // shows up at that step.
    EXPECT_EQ(fx_.panel().calls(), expected) << s.asked;
  }
}

TEST_F(OverlayPanel, ResizeKeepsTheCornerAndWorksOnAnUnrealisedWindow) {
  store("overlay_position", "\"top_right\"");
  // An unrealised window gets a separate resize and move in place of one set_frame, and must end
  // in the same frame. At a top corner y stays 45 whatever the height.
  fx_.panel().set_realised(false);
  resize_overlay(fx_.app(), 250);
  EXPECT_THAT(fx_.panel().calls(), ElementsAre("resize 320x250", "move 1100,45"));
  EXPECT_EQ(fx_.panel().frame(), (Rect{1100, 45, 320, 250}));
}

TEST_F(OverlayPanel, AFailedResizeIsNotRetriedForTheSameHeight) {
  fx_.panel().set_exists(false);
  resize_overlay(fx_.app(), 250);
  // The height was remembered although there was no window, so the second 250 counts as unchanged
  // and nothing is called.
  fx_.panel().set_exists(true);
  resize_overlay(fx_.app(), 250);
  EXPECT_THAT(fx_.panel().calls(), IsEmpty());

  fx_.monitors().set({});  // no place to go: also remembered
  // 400 is far from the remembered 250, so this is a new attempt, and it fails for want of a place
  // alone.
  resize_overlay(fx_.app(), 400);
  fx_.monitors().set({kLaptop});
  resize_overlay(fx_.app(), 400);
  EXPECT_THAT(fx_.panel().calls(), IsEmpty());
}

TEST_F(OverlayPanel, SetUpConvertsTheWindowAndPrintsWhatThePanelAnswers) {
  test::LogCapture log;
  ASSERT_TRUE(setup_panel(fx_.app()));
  EXPECT_THAT(log.lines(),
              ElementsAre("[zoplin][spike] overlay panel ready: class=\"OverlayPanel\" "
                          "can_become_key=false can_become_main=false "
                          "hides_on_deactivate=false"));

  // The error from the conversion is passed on unchanged.
  fx_.panel().set_convert_result(Err{"no native window"});
  auto failed = setup_panel(fx_.app());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "no native window");

  // The conversion is still set to fail, so the different error text shows that the missing window
  // is noticed first.
  fx_.panel().set_exists(false);
  auto missing = setup_panel(fx_.app());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "overlay window not found");
  // Only the successful setup printed a line.
  EXPECT_EQ(log.lines().size(), 1u);
}

TEST_F(OverlayPanel, MigrationRewritesAnOldMonitorNumberToTheDisplayId) {
  test::LogCapture log;
  // 2 is the external monitor's number.
  store("overlay_display", "\"2\"");
  {
    auto conn = fx_.db().conn();
    migrate_display_setting_main_thread(fx_.app(), *conn);
  }
  EXPECT_EQ(stored("overlay_display"), "\"v16m7s0\"");
  EXPECT_THAT(log.lines(), ElementsAre("[zoplin][display] migrated overlay_display 2 → v16m7s0"));

  // Once rewritten it is an id and stays.
  {
    auto conn = fx_.db().conn();
    migrate_display_setting_main_thread(fx_.app(), *conn);
  }
  EXPECT_EQ(stored("overlay_display"), "\"v16m7s0\"");
  EXPECT_EQ(log.lines().size(), 1u);
}

TEST_F(OverlayPanel, MigrationLeavesEverythingElseAlone) {
  // The laptop has no EDID numbers: its id is its monitor number, which must not be rewritten.
  const std::string values[] = {"\"1\"", "\"main\"", "\"auto\"", "\"\"", "\"7\"", "\"v16m7s0\""};
  test::LogCapture log;
  for (const auto& v : values) {
    store("overlay_display", v);
    auto conn = fx_.db().conn();
    migrate_display_setting_main_thread(fx_.app(), *conn);
    // Compared as raw text, so a change in the quotes alone would fail too.
    EXPECT_EQ(db::read_text(*conn, "SELECT value FROM settings WHERE key = 'overlay_display'"), v);
  }
  // On the main thread this value would become "v16m7s0", as in the test before, so finding it
  // unchanged shows that the thread is checked.
  store("overlay_display", "\"2\"");
  std::thread([&] {
    auto conn = fx_.db().conn();
    migrate_display_setting_main_thread(fx_.app(), *conn);
  }).join();
  EXPECT_EQ(stored("overlay_display"), "\"2\"");
  EXPECT_THAT(log.lines(), IsEmpty());
}

}  // namespace
}  // namespace zoplin::overlay
