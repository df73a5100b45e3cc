// The overlay's X window as the X server has it, against what its page draws: as tall as the card
// in every corner, growing with a strip and shrinking when it goes, after the first showing as
// the program does it; clicks below a card, and below the clear part of a short window, reach the
// window beneath.
// GoogleTest first: Xlib's macros (None, Bool) would rename its types.
#include <gmock/gmock.h>
// clang-format off
#include <gtk/gtk.h>
#include <gdk/gdkx.h>
// clang-format on

#include <cstdio>

#include "desktop/desktop_env.hpp"
#include "desktop/main_loop.hpp"
#include "desktop/overlay_app_rig.hpp"
#include "support/x_session.hpp"
#include "util/process.hpp"

namespace zoplin::test {
namespace {

using namespace std::chrono_literals;

class OverlayFit : public DesktopTest {};

std::string describe(const std::optional<XFrame>& f) {
  if (!f) return "unknown";
  return std::to_string(f->width) + "x" + std::to_string(f->height) + "+" + std::to_string(f->x) +
         "+" + std::to_string(f->y);
}

// Runs the loop until the page draws something of a new height (other than `not_this`).
int settled_height(OverlayAppRig& rig, int not_this) {
  int height = 0;
  run_until(
      [&] {
        height = rig.drawn_height();
        return height > 0 && height != not_this;
      },
      15s);
  // A moment more for the page's layout to settle.
  run_until([] { return false; }, 300ms);
  return rig.drawn_height();
}

TEST_F(OverlayFit, TheXWindowIsAsTallAsTheCardInEveryCornerAsItGrowsAndShrinks) {
  platform::gtk::GtkMainThread main;
  OverlayAppRig rig(main);
  int n = 0;
  for (const char* corner : {"top_left", "top_right", "bottom_left", "bottom_right"}) {
    SCOPED_TRACE(corner);
    rig.set_corner(corner);
    rig.show_card(test_card("c" + std::to_string(++n)));
    const int card = settled_height(rig, 0);
    ASSERT_GT(card, 60) << "no card drawn";
    EXPECT_TRUE(rig.wait_for_height(card, 5s))
        << "X window " << describe(x_frame(rig.xid())) << ", card " << card << ", wanted "
        << describe(rig.expected_frame(card));

    // A finished session's strip: the drawing grows, and so does the window.
    rig.wait_ended("s-other", "alpha");
    const int grown = settled_height(rig, card);
    ASSERT_GT(grown, card);
    EXPECT_TRUE(rig.wait_for_height(grown, 5s))
        << "X window " << describe(x_frame(rig.xid())) << ", drawn " << grown;

    // Its ✕: back to the card alone.
    ASSERT_TRUE(rig.pages().click("overlay", "ready-close"));
    EXPECT_EQ(settled_height(rig, grown), card);
    EXPECT_TRUE(rig.wait_for_height(card, 5s))
        << "X window " << describe(x_frame(rig.xid())) << ", card " << card;
    if (auto max = x_max_height(rig.xid())) {
      EXPECT_EQ(*max, card) << "size hints";
    }
    std::printf("%s: X window %s, card %d, with a strip %d\n", corner,
                describe(x_frame(rig.xid())).c_str(), card, grown);
    rig.dismiss();
  }
  EXPECT_THAT(rig.pages().problems, ::testing::IsEmpty());
}

// A plain window that counts the button presses it receives.
struct Beneath {
  GtkWidget* window = nullptr;
  int presses = 0;

  Beneath(int x, int y, int width, int height) {
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    gtk_window_move(GTK_WINDOW(window), x, y);
    gtk_widget_add_events(window, GDK_BUTTON_PRESS_MASK);
    g_signal_connect(window, "button-press-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) {
                       ++static_cast<Beneath*>(self)->presses;
                       return gboolean(TRUE);
                     }),
                     this);
    gtk_widget_show(window);
  }
  // Gone from the server, and the focus it took with the clicks handed back, before the next test.
  ~Beneath() {
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%lx", gdk_x11_window_get_xid(gtk_widget_get_window(window)));
    gtk_widget_destroy(window);
    gdk_display_sync(gdk_display_get_default());
    run_until([&] { return xprop("root", "_NET_ACTIVE_WINDOW").find(hex) == std::string::npos; },
              3s);
  }
  Beneath(const Beneath&) = delete;
  Beneath& operator=(const Beneath&) = delete;
};

bool click_at(int x, int y) {
  auto out = util::run_process(
      {"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"});
  return out && out->success();
}

// Presses the window beneath got from a click at (x, y), after the loop ran for a while.
int presses_from_click(Beneath& beneath, int x, int y) {
  const int before = beneath.presses;
  EXPECT_TRUE(click_at(x, y));
  run_until([&] { return beneath.presses > before; }, 2s);
  return beneath.presses - before;
}

TEST_F(OverlayFit, ClicksBelowWhatThePageDrawsReachTheWindowBeneath) {
  platform::gtk::GtkMainThread main;
  OverlayAppRig rig(main);
  rig.set_corner("top_right");
  const XFrame area = rig.expected_frame(0);
  Beneath beneath(area.x - 100, area.y - 20, 500, 400);
  ASSERT_TRUE(run_until([&] { return gtk_widget_get_mapped(beneath.window); }, 5s));

  rig.show_card(test_card("c1"));
  const int card = settled_height(rig, 0);
  ASSERT_TRUE(rig.wait_for_height(card, 5s)) << describe(x_frame(rig.xid()));
  auto frame = x_frame(rig.xid());
  ASSERT_TRUE(frame);
  EXPECT_EQ(presses_from_click(beneath, frame->x + 160, frame->y + card + 40), 1)
      << "40 px below the card";
  EXPECT_EQ(presses_from_click(beneath, frame->x + 160, frame->y + card / 2), 0)
      << "on the card itself";
  rig.dismiss();

  // A strip alone is shorter than the shortest window: the clear rest lets clicks through.
  rig.wait_ended("s-other", "alpha");
  const int strip = settled_height(rig, 0);
  ASSERT_GT(strip, 0);
  ASSERT_LT(strip, 50) << "a strip alone was expected shorter than the window's minimum";
  ASSERT_TRUE(run_until(
      [&] {
        frame = x_frame(rig.xid());
        return frame && frame->height >= strip &&
               gtk_widget_get_mapped(GTK_WIDGET(rig.pages().pages->find("overlay")->window()));
      },
      5s));
  run_until([] { return false; }, 300ms);
  frame = x_frame(rig.xid());
  EXPECT_EQ(presses_from_click(beneath, frame->x + 160, frame->y + strip + 5), 1)
      << "just below the strip, window " << describe(frame) << ", strip " << strip;
  EXPECT_EQ(presses_from_click(beneath, frame->x + 60, frame->y + strip / 2), 0) << "on the strip";
}

}  // namespace
}  // namespace zoplin::test
