// A monitor that is not the whole screen, made as a RandR 1.5 monitor the way
// `xrandr --setmonitor` makes it: GDK reports its frame, and the overlay lands in the chosen
// corner of that monitor rather than of the screen. One monitor only: Xvfb has a single RandR
// output and GDK leaves out monitors without an output (and no longer reads Xinerama), so a
// second monitor made beside it never reaches the desktop.
// GoogleTest first: Xlib's macros (None, Bool) would rename its types.
#include <gmock/gmock.h>
// clang-format off
#include <gtk/gtk.h>
#include <gdk/gdkx.h>
#include <X11/extensions/Xrandr.h>
// clang-format on

#include <memory>
#include <string>

#include "desktop/desktop_env.hpp"
#include "desktop/main_loop.hpp"
#include "overlay/displays.hpp"
#include "overlay/panel.hpp"
#include "platform/gtk/gtk_floating_panel.hpp"
#include "platform/gtk/gtk_main_thread.hpp"
#include "platform/gtk/gtk_monitors.hpp"
#include "platform/gtk/page_windows.hpp"
#include "support/fake_app.hpp"

namespace zoplin::platform::gtk {
namespace {

using namespace std::chrono_literals;

struct XFreeDeleter {
  void operator()(void* p) const { XFree(p); }
};

// Makes the screen's one output a monitor covering `frame` only; answers why not when the server
// cannot. The session ends with the test's process.
std::string set_monitor(GdkRectangle frame) {
  Display* dpy = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  int major = 0, minor = 0;
  if (!XRRQueryVersion(dpy, &major, &minor) || major * 100 + minor < 105)
    return "the X server has no RandR 1.5 monitors (RandR " + std::to_string(major) + "." +
           std::to_string(minor) + ")";
  Window root = DefaultRootWindow(dpy);
  int count = 0;
  std::unique_ptr<XRRMonitorInfo, decltype(&XRRFreeMonitors)> existing(
      XRRGetMonitors(dpy, root, True, &count), &XRRFreeMonitors);
  if (!existing || count < 1 || existing.get()[0].noutput < 1)
    return "the X server reports no monitor with an output";
  std::unique_ptr<XRRMonitorInfo, XFreeDeleter> m(XRRAllocateMonitor(dpy, 1));
  m->name = XInternAtom(dpy, "ZOPLIN-TEST", False);
  m->primary = True;
  m->x = frame.x;
  m->y = frame.y;
  m->width = frame.width;
  m->height = frame.height;
  m->mwidth = frame.width / 4;  // any physical size; 0 would read as unknown
  m->mheight = frame.height / 4;
  m->outputs[0] = existing.get()[0].outputs[0];
  XRRSetMonitor(dpy, root, m.get());
  // A new monitor is announced by no event of its own: a screen size notice makes GDK look again.
  XRRSetScreenSize(
      dpy, root, DisplayWidth(dpy, DefaultScreen(dpy)), DisplayHeight(dpy, DefaultScreen(dpy)),
      DisplayWidthMM(dpy, DefaultScreen(dpy)) + 1, DisplayHeightMM(dpy, DefaultScreen(dpy)));
  XSync(dpy, False);
  return "";
}

class MonitorCorners : public test::DesktopTest {};

TEST_F(MonitorCorners, TheOverlayLandsInTheChosenCornerOfTheMonitor) {
  const GdkRectangle right_half{640, 0, 640, 800};
  if (auto why = set_monitor(right_half); !why.empty()) GTEST_SKIP() << why;
  GdkDisplay* display = gdk_display_get_default();
  GdkRectangle seen{};
  ASSERT_TRUE(test::run_until(
      [&] {
        if (gdk_display_get_n_monitors(display) != 1) return false;
        gdk_monitor_get_geometry(gdk_display_get_monitor(display, 0), &seen);
        return seen.x == right_half.x && seen.width == right_half.width;
      },
      5s))
      << "GDK sees " << gdk_display_get_n_monitors(display) << " monitor(s), the first at "
      << seen.x << "," << seen.y << " " << seen.width << "x" << seen.height;

  test::FakeApp fx;
  App& app = fx.app();
  GtkMainThread main;
  auto pages = std::make_shared<PageWindows>(
      std::vector<PageSpec>{{"overlay", "corners", "corners.html", 320, 200, false, false, true}},
      pages::directory_assets(ZOPLIN_FIXTURE_PAGES), main, false);
  pages->load_all();
  app.platform().monitors = std::make_unique<GtkMonitors>();
  app.platform().overlay_panel = std::make_unique<GtkFloatingPanel>(pages);
  auto& panel = *app.platform().overlay_panel;
  ASSERT_TRUE(panel.convert());
  ASSERT_TRUE(panel.set_frame({0, 0, 320, 200}));
  const auto displays = overlay::display_entries(app.platform().monitors->list());
  ASSERT_EQ(displays.size(), 1u);
  const auto& on = displays.front();
  ASSERT_EQ(on.frame_x, right_half.x);

  struct Case {
    const char* position;
    bool right_edge, bottom_edge;
  };
  const Case cases[] = {
      {"top_left", false, false},
      {"top_right", true, false},
      {"bottom_left", false, true},
      {"bottom_right", true, true},
  };
  GtkWidget* window = GTK_WIDGET(pages->find("overlay")->window());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.position);
    {
      auto conn = fx.db().conn();
      ASSERT_TRUE(conn->execute(
          "INSERT OR REPLACE INTO settings (key, value) VALUES ('overlay_position', ?1), "
          "('overlay_display', ?2)",
          json(c.position).dump(), json(on.id).dump()));
    }
    panel.hide();
    overlay::show_overlay(app);
    // 20 pixels in from the monitor's visible edges.
    const int want_x =
        static_cast<int>(c.right_edge ? on.visible_x + on.visible_w - 20 - 320 : on.visible_x + 20);
    const int want_y = static_cast<int>(c.bottom_edge ? on.visible_y + on.visible_h - 20 - 200
                                                      : on.visible_y + 20);
    int x = -1, y = -1;
    const bool placed = test::run_until(
        [&] {
          if (!gtk_widget_get_mapped(window)) return false;
          gdk_window_get_origin(gtk_widget_get_window(window), &x, &y);
          return x == want_x && y == want_y;
        },
        5s);
    EXPECT_TRUE(placed) << "at " << x << "," << y << ", wanted " << want_x << "," << want_y;
    EXPECT_GE(x, right_half.x) << "left of the monitor";
  }
  panel.hide();
}

}  // namespace
}  // namespace zoplin::platform::gtk
