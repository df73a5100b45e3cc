// Where weston draws the card, against where its X server has it: clicks go by the X server, so
// a card drawn anywhere else takes the user's clicks where they see none. Weston's output is
// read from the X server it runs nested in.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <gmock/gmock.h>

#include "desktop/main_loop.hpp"
#include "desktop/overlay_app_rig.hpp"
#include "desktop/wayland/card_corners.hpp"
#include "desktop/wayland/rows/composited_screen.hpp"
#include "desktop/wayland/wayland_env.hpp"
#include "platform/gtk/gtk_main_thread.hpp"

namespace zoplin::test {
namespace {

using namespace std::chrono_literals;

// Weston repaints within frames of a change it follows; the card's page takes its time to lay
// out a new height, and a hidden window's last picture stays a second on screen (its X server
// keeps the surface that long).
constexpr auto kSettle = 5s;

std::string text(const std::optional<XFrame>& f) {
  if (!f) return "nowhere";
  return std::to_string(f->width) + "x" + std::to_string(f->height) + "+" + std::to_string(f->x) +
         "+" + std::to_string(f->y);
}

bool same(const std::optional<XFrame>& a, const std::optional<XFrame>& b) {
  if (!a || !b) return !a && !b;
  return a->x == b->x && a->y == b->y && a->width == b->width && a->height == b->height;
}

class DrawnCard : public WaylandTest {};

TEST_F(DrawnCard, WestonDrawsTheCardWhereItsXServerHasItAfterEachChange) {
  if (IsSkipped() || HasFatalFailure()) return;
  if (compositor_under_test() != HeadlessCompositor::weston)
    GTEST_SKIP() << "only weston's output is drawn on an X server this test reads";
  CompositedScreen screen(compositor_session().nested_display());
  ASSERT_TRUE(screen.open());
  platform::gtk::GtkMainThread main;
  OverlayAppRig rig(main);
  // The desktop without the card, once weston has painted it: a session just started may not
  // have yet.
  Capture desktop = screen.capture();
  ASSERT_TRUE(run_until(
      [&] {
        screen.nudge_pointer();
        run_until([] { return false; }, 100ms);
        Capture now = screen.capture();
        const bool settled = !drawn_box(desktop, now, 100, 30);
        desktop = std::move(now);
        return settled && !desktop.pixels.empty();
      },
      kSettle));
  int shown = 0;
  const auto card = [&](const char* corner, const std::string& front) {
    rig.set_corner(corner);
    rig.show_card(test_card("d" + std::to_string(++shown), front));
  };
  struct Change {
    const char* what;
    std::function<void()> make;
    // Where the X server must have the card once the change is made; false for hidden.
    bool right, bottom, shown;
  };
  const Change changes[] = {
      {"first shown, bottom right", [&] { card("bottom_right", "Front"); }, true, true, true},
      {"a taller card while shown, top left",
       [&] { card("top_left", "Front<br>two<br>three<br>four"); }, false, false, true},
      {"the strip in its place", [&] { rig.wait_ended("s1", "alpha"); }, false, false, true},
      {"a card in the strip's place", [&] { card("top_left", "Front"); }, false, false, true},
      {"a strip while shown, bottom right",
       [&] {
         rig.set_corner("bottom_right");
         rig.wait_ended("s2", "alpha");
       },
       true, true, true},
      {"hidden", [&] { rig.dismiss(); }, true, true, false},
      {"shown again, top left", [&] { card("top_left", "Front"); }, false, false, true},
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(change.what);
    change.make();
    std::optional<XFrame> x, drawn;
    const bool matched = run_until(
        [&] {
          screen.nudge_pointer();
          x = x_frame(rig.xid());
          drawn = drawn_box(desktop, screen.capture(), 100, 30);
          if (!change.shown) return !drawn.has_value();
          if (!x) return false;
          const bool in_corner =
              x->x == (change.right ? CompositorSession::kWidth - 20 - x->width : 20) &&
              x->y == (change.bottom ? CompositorSession::kHeight - 20 - x->height
                                     : top_panel_height(compositor_under_test()) + 20);
          return in_corner && same(x, drawn);
        },
        kSettle);
    EXPECT_TRUE(matched) << "the X server has the card at " << text(x) << ", weston draws it at "
                         << text(drawn);
    RecordProperty(change.what, text(drawn));
  }
}

}  // namespace
}  // namespace zoplin::test
