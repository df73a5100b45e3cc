// The overlay page in its panel over the real commands, and what the X server says of it.
// GoogleTest first: Xlib's macros (None, Bool) would rename its types.
#include <gmock/gmock.h>
// clang-format off
#include <gtk/gtk.h>
#include <gdk/gdkx.h>
#include <X11/Xutil.h>
// clang-format on

#include "desktop/main_loop.hpp"
#include "desktop/overlay_app_rig.hpp"
#include "overlay/events.hpp"
#include "overlay/panel.hpp"
#include "overlay/state.hpp"
#include "platform/gtk/gtk_floating_panel.hpp"
#include "platform/gtk/gtk_monitors.hpp"

namespace zoplin::test {

using namespace std::chrono_literals;

// XGetGeometry gives x and y relative to the window's parent, so XTranslateCoordinates then
// overwrites both with the window's origin in root coordinates. Width and height keep the values
// from the first call.
std::optional<XFrame> x_frame(XWindowId window) {
  Display* dpy = gdk_x11_get_default_xdisplay();
  // A window that is already gone raises an X error, which without the trap would end the process;
  // here it becomes an empty answer.
  gdk_x11_display_error_trap_push(gdk_display_get_default());
  Window root = 0, child = 0;
  int x = 0, y = 0;
  unsigned width = 0, height = 0, border = 0, depth = 0;
  bool known = XGetGeometry(dpy, window, &root, &x, &y, &width, &height, &border, &depth) != 0 &&
               XTranslateCoordinates(dpy, window, root, 0, 0, &x, &y, &child) != 0;
  // The pop stands first in the condition so that it runs even when a query failed, keeping pushes
  // and pops paired.
  if (gdk_x11_display_error_trap_pop(gdk_display_get_default()) != 0 || !known) return std::nullopt;
  return XFrame{x, y, static_cast<int>(width), static_cast<int>(height)};
}

std::optional<int> x_max_height(XWindowId window) {
  XSizeHints hints{};
  long supplied = 0;
  if (!XGetWMNormalHints(gdk_x11_get_default_xdisplay(), window, &hints, &supplied))
    return std::nullopt;
  // max_height means something only when the PMaxSize flag is set.
  if (!(hints.flags & PMaxSize)) return std::nullopt;
  return hints.max_height;
}

db::cards::ServedCard test_card(const std::string& id, const std::string& front) {
  return {id, "concept", "gen_domain_security", front, "Back of " + id, std::nullopt, std::nullopt};
}

OverlayAppRig::OverlayAppRig(platform::gtk::GtkMainThread& main)
    : pages_(main, util::SysTime{}, ZOPLIN_FIXTURE_PAGES "/page_probe.js", {"overlay"}) {
  auto& platform = app().platform();
  platform.monitors = std::make_unique<platform::gtk::GtkMonitors>();
  platform.overlay_panel = std::make_unique<platform::gtk::GtkFloatingPanel>(pages_.pages);
  platform.events = std::make_unique<platform::gtk::GtkEvents>(pages_.pages);
  app().set_overlay_state(std::make_shared<overlay::OverlayState>());
  EXPECT_TRUE(overlay::setup_panel(app()));
  // Loaded hidden, as at start-up; the overlay code shows it.
  pages_.pages->find("overlay")->load();
}

// Needs a realized window: before that GTK has no GdkWindow to take an id from.
XWindowId OverlayAppRig::xid() const {
  GtkWidget* window = GTK_WIDGET(pages_.pages->find("overlay")->window());
  return gdk_x11_window_get_xid(gtk_widget_get_window(window));
}

// The setting is stored as JSON text, so top_left is written with its double quotes. The plain
// name is kept in corner_, from which expected_frame works out the place without reading the
// database.
void OverlayAppRig::set_corner(const std::string& corner) {
  corner_ = corner;
  auto conn = pages_.db().conn();
  EXPECT_TRUE(conn->execute("UPDATE settings SET value = ?1 WHERE key = 'overlay_position'",
                            json(corner).dump()));
}

// The state and the payload must carry the same wait and session, so both use the fixed wait-1 and
// s1; only the card differs between calls.
void OverlayAppRig::show_card(const db::cards::ServedCard& card) {
  app().overlay_state().bind("wait-1", "s1", card);
  overlay::emit_overlay(app(), "overlay:show", overlay::overlay_show_payload(card, "s1", "wait-1"),
                        true);
}

void OverlayAppRig::wait_ended(const std::string& session, const std::string& project) {
  overlay::emit_overlay(app(), "wait:ended", overlay::wait_ended_payload(session, project), true);
}

void OverlayAppRig::dismiss() {
  app().overlay_state().clear();
  overlay::hide_overlay(app());
  app().platform().events->emit("overlay:hide", json{{"mode", "this_wait"}});
}

// The script answers text, 0 when the container is not in the page, and rounds up: 187.2 becomes
// 188.
int OverlayAppRig::drawn_height() {
  auto text =
      pages_.eval("overlay",
                  "(() => { const e = document.querySelector('[data-testid=overlay]'); "
                  "return String(e ? Math.ceil(e.getBoundingClientRect().height) : 0); })()");
  return text ? std::stoi(*text) : 0;
}

// For a work area of 1280x800 at 0,0 and height 200, bottom_right gives x = 1280 - 20 - 320 = 940
// and y = 800 - 20 - 200 = 580; top_left gives 20,20 whatever the height.
XFrame OverlayAppRig::expected_frame(int height) const {
  GdkMonitor* monitor = gdk_display_get_primary_monitor(gdk_display_get_default());
  if (!monitor) monitor = gdk_display_get_monitor(gdk_display_get_default(), 0);
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  const bool right = corner_.ends_with("right");
  const bool bottom = corner_.starts_with("bottom");
  return {right ? area.x + area.width - 20 - 320 : area.x + 20,
          bottom ? area.y + area.height - 20 - height : area.y + 20, 320, height};
}

bool OverlayAppRig::wait_for_height(int height, std::chrono::milliseconds timeout) {
  // The wanted frame is worked out once, so set_corner has to come before this call. All four
  // numbers must match: the right height in the wrong place keeps the loop waiting, as does a
  // window the server does not know.
  const XFrame want = expected_frame(height);
  return run_until(
      [&] {
        auto got = x_frame(xid());
        return got && got->x == want.x && got->y == want.y && got->width == want.width &&
               got->height == want.height;
      },
      timeout);
}

}  // namespace zoplin::test
