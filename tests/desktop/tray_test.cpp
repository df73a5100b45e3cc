// The tray icon in a real XEmbed tray: it is taken in, and its picture follows the state.
#include <gmock/gmock.h>

#include "desktop/desktop_env.hpp"
#include "desktop/main_loop.hpp"
#include "platform/gtk/gtk_tray.hpp"
#include "support/test_env.hpp"
#include "support/x_session.hpp"

namespace zoplin::platform::gtk {
namespace {

using namespace std::chrono_literals;

class Tray : public test::DesktopTest {};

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
