// Where and how large the overlay's X window is when the X server first maps it for a showing: a
// compositor may keep an override-redirect window where it was first mapped (weston does), and
// others flash a frame of it, so the window must already have its final frame then.
// GoogleTest first: Xlib's macros (None, Bool) would rename its types.
#include <gmock/gmock.h>
// clang-format off
#include <gtk/gtk.h>
#include <gdk/gdkx.h>
#include <X11/Xlib.h>
// clang-format on

#include "desktop/desktop_env.hpp"
#include "desktop/main_loop.hpp"
#include "desktop/overlay_app_rig.hpp"

namespace zoplin::test {
namespace {

using namespace std::chrono_literals;

std::string describe(const XFrame& f) {
  return std::to_string(f.width) + "x" + std::to_string(f.height) + "+" + std::to_string(f.x) +
         "+" + std::to_string(f.y);
}

// A map of the window: its frame as the structure events before it tell, and as the server
// answers when the map is seen (a frame changed right after the map would show there).
struct Mapped {
  XFrame by_events;
  XFrame asked;
};

// The window's structure events, on a connection of its own.
class MapWatch {
 public:
  explicit MapWatch(XWindowId window) : dpy_(XOpenDisplay(nullptr)), window_(window) {
    XSelectInput(dpy_, window_, StructureNotifyMask);
    XSync(dpy_, False);
    now_ = query();
  }
  ~MapWatch() { XCloseDisplay(dpy_); }
  MapWatch(const MapWatch&) = delete;
  MapWatch& operator=(const MapWatch&) = delete;

  // Reads the events that came; the maps since the last call.
  std::vector<Mapped> maps() {
    std::vector<Mapped> out;
    while (XPending(dpy_) > 0) {
      XEvent e;
      XNextEvent(dpy_, &e);
      if (e.type == ConfigureNotify)
        now_ = {e.xconfigure.x, e.xconfigure.y, e.xconfigure.width, e.xconfigure.height};
      if (e.type == MapNotify) out.push_back({now_, query()});
    }
    return out;
  }

 private:
  XFrame query() const {
    Window root = 0;
    int x = 0, y = 0;
    unsigned w = 0, h = 0, border = 0, depth = 0;
    XGetGeometry(dpy_, window_, &root, &x, &y, &w, &h, &border, &depth);
    return {x, y, static_cast<int>(w), static_cast<int>(h)};
  }

  Display* dpy_;
  XWindowId window_;
  XFrame now_;
};

class OverlayFirstMap : public DesktopTest {};

TEST_F(OverlayFirstMap, EachShowingIsMappedAtItsFinalFrameInEveryCorner) {
  platform::gtk::GtkMainThread main;
  OverlayAppRig rig(main);
  MapWatch watch(rig.xid());
  // The page up, as it is long before the first wait at a program's start.
  ASSERT_TRUE(run_until(
      [&] {
        return rig.pages().eval("overlay",
                                "String(!!document.querySelector('[data-testid=overlay]'))") ==
               "true";
      },
      15s));
  // A card and a strip alone by turns, so each showing has another height than the last, then
  // the same card twice, which the page reports with the height the window already has.
  struct Showing {
    const char* corner;
    bool card;
  };
  const Showing showings[] = {{"bottom_right", true}, {"bottom_left", false},
                              {"top_left", true},     {"top_right", false},
                              {"bottom_right", true}, {"bottom_right", true}};
  int n = 0;
  for (const auto& s : showings) {
    SCOPED_TRACE(std::string(s.corner) + (s.card ? " card" : " strip"));
    rig.set_corner(s.corner);
    ++n;
    if (s.card)
      rig.show_card(test_card("c" + std::to_string(n)));
    else
      rig.wait_ended("s" + std::to_string(n), "alpha");
    std::vector<Mapped> maps;
    ASSERT_TRUE(run_until(
        [&] {
          for (const auto& m : watch.maps()) maps.push_back(m);
          return !maps.empty();
        },
        10s))
        << "never mapped";
    // Settled: what the page draws, and the window fitted to it.
    run_until([] { return false; }, 600ms);
    for (const auto& m : watch.maps()) maps.push_back(m);
    const int drawn = rig.drawn_height();
    ASSERT_GT(drawn, 0);
    const XFrame want = rig.expected_frame(std::max(drawn, 60));
    ASSERT_TRUE(rig.wait_for_height(want.height, 5s)) << "never fitted to " << describe(want);
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_EQ(describe(maps.front().by_events), describe(want)) << "at its first map";
    EXPECT_EQ(describe(maps.front().asked), describe(want)) << "asked at its first map";
    rig.dismiss();
    ASSERT_TRUE(run_until(
        [&] {
          return !gtk_widget_get_mapped(GTK_WIDGET(rig.pages().pages->find("overlay")->window()));
        },
        5s));
  }
  EXPECT_THAT(rig.pages().problems, ::testing::IsEmpty());
}

}  // namespace
}  // namespace zoplin::test
