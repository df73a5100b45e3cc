// A monitor that is not the whole screen, made as a RandR 1.5 monitor the way
// `xrandr --setmonitor` makes it: GDK reports its frame, and the overlay lands in the chosen
// corner of that monitor rather than of the screen. One monitor only: Xvfb has a single RandR
// output and GDK leaves out monitors without an output (and no longer reads Xinerama), so a
// second monitor made beside it never reaches the desktop; two_monitors_test.cpp runs two on
// Xorg's dummy driver.
// GoogleTest first: Xlib's macros (None, Bool) would rename its types.
#include <gmock/gmock.h>
// clang-format off
#include <gtk/gtk.h>
#include <gdk/gdkx.h>
#include <X11/extensions/Xrandr.h>
// clang-format on

#include <memory>
#include <string>

#include "desktop/corner_rig.hpp"
#include "desktop/desktop_env.hpp"
#include "desktop/main_loop.hpp"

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

  test::CornerRig rig;
  const auto displays = rig.displays();
  ASSERT_EQ(displays.size(), 1u);
  ASSERT_EQ(displays.front().frame_x, right_half.x);
  rig.expect_each_corner(displays.front());
}

}  // namespace
}  // namespace zoplin::platform::gtk
