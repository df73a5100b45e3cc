// The overlay over another program's focused full-screen window: the card is stacked above it on
// the X server and the full-screen window keeps the focus.
// GoogleTest first: Xlib's macros (None, Bool) would rename its types.
#include <gmock/gmock.h>
// clang-format off
#include <gtk/gtk.h>
#include <gdk/gdkx.h>
// clang-format on

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "desktop/desktop_env.hpp"
#include "desktop/main_loop.hpp"
#include "desktop/overlay_app_rig.hpp"
#include "support/test_env.hpp"
#include "support/x_session.hpp"

namespace zoplin::test {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

class OverlayStacking : public DesktopTest {};

std::string active_window() { return xprop("root", "_NET_ACTIVE_WINDOW"); }

// The child of the root window that holds `window` (the window manager's frame, or the window).
Window toplevel_of(Display* dpy, Window window) {
  for (;;) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(dpy, window, &root, &parent, &children, &count)) return 0;
    if (children) XFree(children);
    if (parent == root) return window;
    window = parent;
  }
}

// The root's children from the bottom of the stack to its top.
std::vector<Window> stacking_order(Display* dpy) {
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  std::vector<Window> order;
  if (XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count) && children) {
    order.assign(children, children + count);
    XFree(children);
  }
  return order;
}

// Whether `upper`'s top-level window is stacked above `lower`'s.
bool stacked_above(Window upper, Window lower) {
  Display* dpy = gdk_x11_get_default_xdisplay();
  const Window a = toplevel_of(dpy, upper), b = toplevel_of(dpy, lower);
  auto order = stacking_order(dpy);
  auto at = [&](Window w) { return std::find(order.begin(), order.end(), w) - order.begin(); };
  return a && b && at(a) > at(b);
}

// Asks the window manager, as a pager would, to change `window`'s state or to activate it.
void send_to_window_manager(Window window, const char* message, long a0, long a1) {
  Display* dpy = gdk_x11_get_default_xdisplay();
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(dpy, message, False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = a0;
  event.xclient.data.l[1] = a1;
  event.xclient.data.l[2] = 0;
  event.xclient.data.l[3] = 2;  // a pager's request (the activation's source)
  XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask,
             &event);
  XFlush(dpy);
}

TEST_F(OverlayStacking, ACardShowsAboveAFocusedFullScreenWindowWhichKeepsTheFocus) {
  // Another program's window, full screen and focused (the program's own windows would count as
  // one group with the overlay, which the window manager stacks together).
  TempDir dir;
  const auto out = dir.path() / "stub";
  Background client({ZOPLIN_TERMINAL_STUB, out.string(), "no-windowid", "sleep", "600"});
  ASSERT_TRUE(run_until([&] { return std::filesystem::exists(out); }, 10s));
  Window full = 0;
  std::ifstream(out) >> full;
  ASSERT_NE(full, 0u);
  const long add = 1;
  send_to_window_manager(full, "_NET_WM_STATE", add,
                         static_cast<long>(XInternAtom(gdk_x11_get_default_xdisplay(),
                                                       "_NET_WM_STATE_FULLSCREEN", False)));
  send_to_window_manager(full, "_NET_ACTIVE_WINDOW", 2, CurrentTime);
  char hex[32];
  std::snprintf(hex, sizeof hex, "0x%lx", full);
  ASSERT_TRUE(run_until(
      [&] {
        return xprop(std::to_string(full), "_NET_WM_STATE").find("_NET_WM_STATE_FULLSCREEN") !=
                   std::string::npos &&
               active_window().find(hex) != std::string::npos;
      },
      10s))
      << "the full-screen window never had the focus: " << active_window();
  const std::string before = active_window();

  platform::gtk::GtkMainThread main;
  OverlayAppRig rig(main);
  rig.set_corner("top_right");
  rig.show_card(test_card("c1"));
  ASSERT_TRUE(run_until([&] { return !rig.pages().painted.empty(); }, 20s)) << "no card drawn";
  // Time for the window manager to restack and hand the focus on, if it were going to.
  run_until([] { return false; }, 700ms);

  EXPECT_TRUE(stacked_above(rig.xid(), full)) << "the card is below the full-screen window";
  EXPECT_EQ(active_window(), before) << "the focus moved";
  EXPECT_THAT(xprop(std::to_string(full), "_NET_WM_STATE"), HasSubstr("_NET_WM_STATE_FULLSCREEN"));

  // Activated again, the full-screen window has the overlay still above it.
  send_to_window_manager(full, "_NET_ACTIVE_WINDOW", 2, CurrentTime);
  run_until([] { return false; }, 700ms);
  EXPECT_TRUE(stacked_above(rig.xid(), full)) << "after the full-screen window was activated";
  EXPECT_EQ(active_window(), before);
  rig.dismiss();
}

}  // namespace
}  // namespace zoplin::test
