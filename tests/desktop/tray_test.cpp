// The tray icon in a real XEmbed tray: it is taken in without a complaint from GTK, and its
// picture follows the state.
// GoogleTest first: Xlib's macros (None, Bool) would rename its types.
#include <gmock/gmock.h>
// clang-format off
#include <gtk/gtk.h>
#include <gdk/gdkx.h>
// clang-format on

#include "desktop/desktop_env.hpp"
#include "desktop/gtk_complaints.hpp"
#include "desktop/main_loop.hpp"
#include "platform/gtk/gtk_tray.hpp"
#include "support/test_env.hpp"
#include "support/x_session.hpp"

namespace zoplin::platform::gtk {
namespace {

using namespace std::chrono_literals;

class Tray : public test::DesktopTest {};

// Whether a system tray holds the screen's tray selection, as one does long before the program
// starts in a user's session.
bool tray_up() {
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  return XGetSelectionOwner(display, XInternAtom(display, "_NET_SYSTEM_TRAY_S0", False)) != None;
}

TEST_F(Tray, TheIconIsTakenInAndChangesPicture) {
  test::Background tray({"trayer", "--edge", "top", "--align", "right", "--width", "10"});
  test::LogCapture log;
  GtkTray icon;
  icon.show();
  ASSERT_TRUE(test::run_until([&] { return icon.embedded(); }, 15s));
  EXPECT_STREQ(icon.icon_name(), "zoplin-idle-symbolic");
  for (auto [state, name] : {std::pair{TrayIcon::waiting, "zoplin-waiting-symbolic"},
                             std::pair{TrayIcon::ready, "zoplin-ready-symbolic"},
                             std::pair{TrayIcon::idle, "zoplin-idle-symbolic"}}) {
    icon.set_icon(state);
    EXPECT_STREQ(icon.icon_name(), name);
  }
  test::run_until([] { return false; }, 3500ms);
  EXPECT_FALSE(log.contains("no system tray"));
}

// The icon made at the start is taken in by a tray that is already up, and GTK maps its window
// with nothing on the terminal. Three icons one after another: the fault hangs on the timing of
// the tray's answers.
TEST_F(Tray, AnIconMadeBesideARunningTrayComesUpWithoutAGtkComplaint) {
  test::Background tray({"trayer", "--edge", "top", "--align", "right", "--width", "10"});
  ASSERT_TRUE(test::run_until(tray_up, 10s));
  test::GtkComplaints complaints;
  for (int start = 0; start < 3; ++start) {
    GtkTray icon;
    icon.show();
    ASSERT_TRUE(test::run_until([&] { return icon.embedded(); }, 15s));
    test::run_until([] { return false; }, 500ms);  // the tray maps the icon after taking it in
  }
  EXPECT_THAT(complaints.messages(), ::testing::IsEmpty());
}

TEST_F(Tray, WithoutATrayItSaysSo) {
  test::LogCapture log;
  GtkTray icon;
  icon.show();
  ASSERT_TRUE(test::run_until([&] { return log.contains("no system tray"); }, 10s));
  EXPECT_FALSE(icon.embedded());
  EXPECT_TRUE(log.contains("[zoplin][tray] no system tray"));
}

}  // namespace
}  // namespace zoplin::platform::gtk
