// The overlay as a floating panel on a real window manager: shown, it leaves the focus where it
// was, stays above, is on every desktop and out of the taskbar; under a compositor its page's
// clear corners show the desktop behind it.
// GoogleTest first: Xlib's macros (None, Bool) would rename its types.
#include <gmock/gmock.h>
// clang-format off
#include <gtk/gtk.h>
#include <gdk/gdkx.h>
// clang-format on

#include <cstdint>
#include <optional>

#include "desktop/desktop_env.hpp"
#include "desktop/main_loop.hpp"
#include "platform/gtk/gtk_floating_panel.hpp"
#include "platform/gtk/gtk_main_thread.hpp"
#include "platform/gtk/page_windows.hpp"
#include "support/x_session.hpp"

namespace zoplin::platform::gtk {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

std::string active_window() { return test::xprop("root", "_NET_ACTIVE_WINDOW"); }

// Whose window an xprop line "…: window id # 0x…" names, for a failure message.
std::string owner_of(const std::string& active) {
  const auto at = active.find("0x");
  if (at == std::string::npos) return "no window";
  const std::string id = active.substr(at, active.find_first_of(" \n", at) - at);
  return test::xprop(id, "WM_NAME") + test::xprop(id, "WM_CLASS") + test::xprop(id, "_NET_WM_PID");
}

class Overlay : public test::DesktopTest {};

TEST_F(Overlay, ShownItKeepsTheFocusWhereItWasAndStaysAboveOnEveryDesktop) {
  // Another program's window has the focus.
  test::Background other({"xev", "-geometry", "300x200+600+300"});
  // Until xev's own window has it: a window an earlier test left may still hold the focus for a
  // moment, and the window manager would hand it to xev only after the overlay showed.
  ASSERT_TRUE(test::run_until(
      [] { return owner_of(active_window()).find("\"Event Tester\"") != std::string::npos; }, 10s))
      << "the focus stayed with " << owner_of(active_window());
  const std::string before = active_window();

  GtkMainThread main;
  auto pages =
      std::make_shared<PageWindows>(application_pages(), pages::embedded_assets(), main, false);
  GtkFloatingPanel panel(pages);
  auto traits = panel.convert();
  ASSERT_TRUE(traits) << traits.error();
  EXPECT_EQ(traits->window_type, "utility");
  ASSERT_TRUE(panel.set_frame({900, 450, 320, 300}, 300));
  panel.show_without_activating();
  GtkWidget* window = GTK_WIDGET(pages->find("overlay")->window());
  ASSERT_TRUE(test::run_until([&] { return gtk_widget_get_mapped(window); }, 5s));
  test::run_until([] { return false; }, 700ms);

  const std::string after = active_window();
  EXPECT_EQ(after, before) << "the focus went to " << owner_of(after);
  const std::string xid = std::to_string(gdk_x11_window_get_xid(gtk_widget_get_window(window)));
  const std::string state = test::xprop(xid, "_NET_WM_STATE");
  EXPECT_THAT(state, HasSubstr("_NET_WM_STATE_ABOVE"));
  // On every desktop: the window carries the "all desktops" number (GDK sets it on an
  // override-redirect window, which no window manager manages) rather than a state.
  EXPECT_THAT(test::xprop(xid, "_NET_WM_DESKTOP"), HasSubstr("4294967295"));
  EXPECT_THAT(state, HasSubstr("_NET_WM_STATE_SKIP_TASKBAR"));
  EXPECT_THAT(state, HasSubstr("_NET_WM_STATE_SKIP_PAGER"));
  EXPECT_THAT(test::xprop(xid, "_NET_WM_WINDOW_TYPE"), HasSubstr("_NET_WM_WINDOW_TYPE_UTILITY"));
  EXPECT_THAT(test::xprop(xid, "WM_HINTS"), HasSubstr("accepts input or input focus: False"));

  panel.hide();
  EXPECT_FALSE(gtk_widget_get_visible(window));
}

// The colour of the screen at (x, y), as the compositor drew it on the root window.
std::optional<std::uint32_t> screen_rgb(int x, int y) {
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, 1, 1);
  if (!shot) return std::nullopt;
  const guchar* p = gdk_pixbuf_get_pixels(shot);
  std::uint32_t rgb = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
  g_object_unref(shot);
  return rgb;
}

// A plain window of one colour, to lie behind the overlay.
GtkWidget* backdrop(int x, int y, int width, int height) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  gtk_window_move(GTK_WINDOW(window), x, y);
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, "window { background-color: #00ff00; }", -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  gtk_widget_show(window);
  return window;
}

TEST_F(Overlay, ItsClearCornersShowTheDesktopBehindIt) {
  ASSERT_TRUE(gdk_screen_is_composited(gdk_screen_get_default())) << "no compositor running";
  GtkWidget* behind = backdrop(700, 350, 700, 500);
  ASSERT_TRUE(test::run_until([&] { return gtk_widget_get_mapped(behind); }, 5s));

  GtkMainThread main;
  auto pages = std::make_shared<PageWindows>(
      std::vector<PageSpec>{{"overlay", "corners", "corners.html", 320, 200, false, false, true}},
      pages::directory_assets(ZOPLIN_FIXTURE_PAGES), main, false);
  pages->load_all();
  GtkFloatingPanel panel(pages);
  ASSERT_TRUE(panel.convert());
  ASSERT_TRUE(panel.set_frame({900, 450, 320, 200}, 200));
  panel.show_without_activating();
  GdkWindow* overlay = nullptr;
  ASSERT_TRUE(test::run_until(
      [&] {
        GtkWidget* w = GTK_WIDGET(pages->find("overlay")->window());
        overlay = gtk_widget_get_mapped(w) ? gtk_widget_get_window(w) : nullptr;
        return overlay != nullptr;
      },
      5s));
  int x = 0, y = 0;
  gdk_window_get_origin(overlay, &x, &y);
  // The page has painted once its middle is the card's red.
  const bool painted = test::run_until(
      [&] {
        gdk_window_get_origin(overlay, &x, &y);
        return screen_rgb(x + 160, y + 100) == 0xff0000u;
      },
      15s);
  ASSERT_TRUE(painted) << "overlay middle never turned red";
  EXPECT_EQ(screen_rgb(x + 2, y + 2), 0x00ff00u) << "top-left corner";
  EXPECT_EQ(screen_rgb(x + 317, y + 197), 0x00ff00u) << "bottom-right corner";
  EXPECT_EQ(screen_rgb(x + 160, y + 3), 0xff0000u) << "top edge, inside the card";
  panel.hide();
  gtk_widget_destroy(behind);
}

}  // namespace
}  // namespace zoplin::platform::gtk
