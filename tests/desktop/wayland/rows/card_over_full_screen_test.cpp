// The card over a full-screen X11 window (xterm, made so by _NET_WM_STATE_FULLSCREEN) as KWin
// composites it, captured through KWin's screenshot interface (mutter alone has none): each card
// comes on screen in its corner above the full-screen window, which shows there again once the
// card is dismissed.
#include <chrono>
#include <string>

#include <gmock/gmock.h>

#include "desktop/main_loop.hpp"
#include "desktop/overlay_app_rig.hpp"
#include "desktop/wayland/card_corners.hpp"
#include "desktop/wayland/rows/kwin_screen.hpp"
#include "desktop/wayland/rows/x_server_view.hpp"
#include "desktop/wayland/terminal.hpp"
#include "desktop/wayland/wayland_env.hpp"
#include "platform/gtk/gtk_main_thread.hpp"
#include "support/test_env.hpp"

namespace zoplin::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The captures stay in the build tree, to be looked at.
const fs::path kArtifacts = fs::path(ZOPLIN_BUILD_DIR) / "desktop-artifacts";

class CardOverFullScreen : public WaylandTest {
 protected:
  ScreenArea capture(int x, int y, int width, int height) {
    std::string error;
    ScreenArea area = capture_area(compositor_session().bus_address(), x, y, width, height, error);
    EXPECT_EQ(error, "");
    return area;
  }
};

TEST_F(CardOverFullScreen, EachCardShowsAboveTheFullScreenWindowAsKWinComposites) {
  if (compositor_under_test() != HeadlessCompositor::kwin)
    GTEST_SKIP() << "no screenshot interface but KWin's";
  TempDir dir;
  XServerView x;
  ASSERT_TRUE(x.open());
  Terminal xterm = start_terminal({"xterm", "-e"}, dir.path() / "agent", [&](const Terminal& t) {
    const unsigned long w = x.window_of(t.pid());
    return w != 0 && x.active() == w;
  });
  const unsigned long terminal = x.window_of(xterm.pid());
  x.make_full_screen(terminal);
  ASSERT_TRUE(run_until([&] { return x.covers_screen(terminal); }, 5s));
  // The terminal repainted at its new size, alone on the screen.
  run_until([] { return false; }, 300ms);
  const ScreenArea bare = capture(0, 0, CompositorSession::kWidth, CompositorSession::kHeight);
  ASSERT_FALSE(bare.pixels.empty());
  fs::create_directories(kArtifacts);
  platform::gtk::GtkMainThread main;
  OverlayAppRig rig(main);
  for (const auto& c : kCardCorners) {
    SCOPED_TRACE(c.corner);
    show_in_corner(rig, c);
    const std::optional<XFrame> f = x_frame(rig.xid());
    ASSERT_TRUE(f);
    const ScreenArea under = bare.part(f->x, f->y, f->width, f->height);
    // The web view paints a window only once it is mapped, a first card a tenth of a second
    // and more after the map. The card is opaque but for its rounded corners.
    ScreenArea seen;
    const bool on_screen = run_until(
        [&] {
          seen = capture(f->x, f->y, f->width, f->height);
          return seen.percent_differing(under) > 90;
        },
        5s);
    seen.save_png(kArtifacts / ("kwin-card-over-full-screen-" + std::string(c.corner) + ".png"));
    EXPECT_TRUE(on_screen) << "the card is not above the full-screen window; "
                           << seen.percent_differing(under) << "% of its area changed";
    rig.dismiss();
    ASSERT_TRUE(run_until([&] { return !x.viewable(rig.xid()); }, 5s));
    EXPECT_TRUE(run_until(
        [&] { return capture(f->x, f->y, f->width, f->height).percent_differing(under) < 2; }, 5s))
        << "the card's corner never showed the terminal again";
  }
}

}  // namespace
}  // namespace zoplin::test
