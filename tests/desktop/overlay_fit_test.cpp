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
#include <filesystem>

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

// The overlay in the top-right corner over a plain window larger than any card there.
XFrame top_right_area(OverlayAppRig& rig) {
  rig.set_corner("top_right");
  return rig.expected_frame(0);
}

struct TopRightOverAWindow {
  platform::gtk::GtkMainThread main;
  OverlayAppRig rig{main};
  XFrame area = top_right_area(rig);
  Beneath beneath{area.x - 100, area.y - 20, 500, 400};
};

TEST_F(OverlayFit, ClicksBelowWhatThePageDrawsReachTheWindowBeneath) {
  TopRightOverAWindow desk;
  ASSERT_TRUE(run_until([&] { return gtk_widget_get_mapped(desk.beneath.window); }, 5s));
  OverlayAppRig& rig = desk.rig;
  Beneath& beneath = desk.beneath;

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

// The screen's pixel at (x, y) as a screenshot has it, "#RRGGBB" ("" when it cannot be taken).
std::string screen_pixel(int x, int y, const std::string& keep_as = "") {
  if (!keep_as.empty()) (void)util::run_process({"import", "-window", "root", keep_as});
  auto out = util::run_process({"import", "-window", "root", "-crop",
                                "1x1+" + std::to_string(x) + "+" + std::to_string(y), "txt:-"});
  if (!out || !out->success()) return "";
  auto at = out->out.find('#', out->out.find('\n'));
  return at == std::string::npos ? "" : out->out.substr(at, 7);
}

TEST_F(OverlayFit, OnlyWhatThePageDrawsIsOnScreenAndTakesClicksWithAndWithoutACompositor) {
  TopRightOverAWindow desk;
  ASSERT_TRUE(run_until([&] { return gtk_widget_get_mapped(desk.beneath.window); }, 5s));
  OverlayAppRig& rig = desk.rig;
  Beneath& beneath = desk.beneath;
  GdkScreen* screen = gdk_screen_get_default();
  // Kept for a look after the run.
  const std::filesystem::path shots = std::filesystem::path(ZOPLIN_BUILD_DIR) / "desktop-artifacts";
  std::filesystem::create_directories(shots);
  for (const bool composited : {true, false}) {
    SCOPED_TRACE(composited ? "with a compositor" : "without a compositor");
    if (composited)
      x_session().start_compositor();
    else
      x_session().stop_compositor();
    ASSERT_TRUE(
        run_until([&] { return bool(gdk_screen_is_composited(screen)) == composited; }, 5s));
    run_until([] { return false; }, 300ms);
    // Beneath the strip's band and its corner, before the overlay shows.
    const XFrame at = rig.expected_frame(60);
    const std::string desk = screen_pixel(at.x + 160, at.y + 52);
    ASSERT_FALSE(desk.empty());

    // A strip alone: 40-odd pixels drawn in the shortest window, 60 pixels.
    rig.wait_ended("s-" + std::to_string(composited), "alpha");
    const int strip = settled_height(rig, 0);
    ASSERT_GT(strip, 20);
    ASSERT_LT(strip, 50);
    ASSERT_TRUE(rig.wait_for_height(60, 5s)) << describe(x_frame(rig.xid()));
    run_until([] { return false; }, 1000ms);
    const std::string shot = (shots / (composited ? "composited.png" : "plain.png")).string();
    EXPECT_EQ(screen_pixel(at.x + 160, at.y + strip + 8, shot), desk)
        << "the clear band below the strip, screenshot " << shot;
    EXPECT_EQ(screen_pixel(at.x, at.y), desk) << "the clear outside of the strip's corner";
    // The strip drawn whole: its surface the same near its top as near its bottom.
    const std::string surface = screen_pixel(at.x + 200, at.y + strip - 6);
    EXPECT_NE(surface, desk) << "the strip itself";
    EXPECT_EQ(screen_pixel(at.x + 200, at.y + 6), surface) << "the strip's upper part";

    // The clear corner and band take no clicks; the strip does.
    EXPECT_EQ(presses_from_click(beneath, at.x + 1, at.y + 1), 1) << "the strip's clear corner";
    EXPECT_EQ(presses_from_click(beneath, at.x + 1, at.y + strip - 2), 1) << "its lower corner";
    EXPECT_EQ(presses_from_click(beneath, at.x + 160, at.y + strip + 8), 1) << "the band";
    EXPECT_EQ(presses_from_click(beneath, at.x + 60, at.y + strip / 2), 0) << "on the strip";
    rig.dismiss();
    ASSERT_TRUE(run_until(
        [&] {
          return !gtk_widget_get_mapped(GTK_WIDGET(rig.pages().pages->find("overlay")->window()));
        },
        5s));
  }
  x_session().start_compositor();
  ASSERT_TRUE(run_until([&] { return gdk_screen_is_composited(screen); }, 5s));
}

}  // namespace
}  // namespace zoplin::test
