// The overlay as a floating panel on a real window manager: shown, it leaves the focus where it
// was, stays above, is on every desktop and out of the taskbar.
// GoogleTest first: Xlib's macros (None, Bool) would rename its types.
#include <gmock/gmock.h>
// clang-format off
#include <gtk/gtk.h>
#include <gdk/gdkx.h>
// clang-format on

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

class Overlay : public test::DesktopTest {};

TEST_F(Overlay, ShownItKeepsTheFocusWhereItWasAndStaysAboveOnEveryDesktop) {
  // Another program's window has the focus.
  test::Background other({"xev", "-geometry", "300x200+600+300"});
  ASSERT_TRUE(test::run_until(
      [] {
        return active_window().find("0x0") == std::string::npos &&
               active_window().find("window id # 0x") != std::string::npos;
      },
      10s));
  const std::string before = active_window();

  GtkMainThread main;
  auto pages =
      std::make_shared<PageWindows>(application_pages(), pages::embedded_assets(), main, false);
  GtkFloatingPanel panel(pages);
  auto traits = panel.convert();
  ASSERT_TRUE(traits) << traits.error();
  EXPECT_EQ(traits->window_type, "utility");
  ASSERT_TRUE(panel.set_frame({900, 450, 320, 300}));
  panel.show_without_activating();
  GtkWidget* window = GTK_WIDGET(pages->find("overlay")->window());
  ASSERT_TRUE(test::run_until([&] { return gtk_widget_get_mapped(window); }, 5s));
  test::run_until([] { return false; }, 700ms);

  EXPECT_EQ(active_window(), before);
  const std::string xid = std::to_string(gdk_x11_window_get_xid(gtk_widget_get_window(window)));
  const std::string state = test::xprop(xid, "_NET_WM_STATE");
  EXPECT_THAT(state, HasSubstr("_NET_WM_STATE_ABOVE"));
  // On every desktop: openbox says so with the "all desktops" number rather than a state.
  EXPECT_THAT(test::xprop(xid, "_NET_WM_DESKTOP"), HasSubstr("4294967295"));
  EXPECT_THAT(state, HasSubstr("_NET_WM_STATE_SKIP_TASKBAR"));
  EXPECT_THAT(state, HasSubstr("_NET_WM_STATE_SKIP_PAGER"));
  EXPECT_THAT(test::xprop(xid, "_NET_WM_WINDOW_TYPE"), HasSubstr("_NET_WM_WINDOW_TYPE_UTILITY"));
  EXPECT_THAT(test::xprop(xid, "WM_HINTS"), HasSubstr("accepts input or input focus: False"));

  panel.hide();
  EXPECT_FALSE(gtk_widget_get_visible(window));
}

}  // namespace
}  // namespace zoplin::platform::gtk
