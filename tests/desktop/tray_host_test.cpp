// The whole tray menu in a real XEmbed tray, driven as a user would with xdotool: the icon opens
// the menu, a switch row stores its setting while the menu stays open, a corner is picked.
#include <gmock/gmock.h>

#include "db/db.hpp"
#include "desktop/desktop_env.hpp"
#include "desktop/main_loop.hpp"
#include "platform/fake/fake_platform.hpp"
#include "platform/gtk/gtk_tray.hpp"
#include "support/test_env.hpp"
#include "support/x_session.hpp"
#include "tray/controller.hpp"
#include "util/process.hpp"

namespace zoplin::platform::gtk {
namespace {

using namespace std::chrono_literals;

// The centre of a widget in root-window coordinates.
std::pair<int, int> centre(GtkWidget* w) {
  // A menu item has no window of its own, so its allocation counts from the window it is drawn in,
  // and that window's root origin is added. With an origin of (100, 50) and an allocation of
  // 200x30 at (10, 20), the centre is (210, 85). The widget must be realized, or there is no
  // window to ask.
  GtkAllocation a;
  gtk_widget_get_allocation(w, &a);
  int x = 0, y = 0;
  gdk_window_get_origin(gtk_widget_get_window(w), &x, &y);
  return {x + a.x + a.width / 2, y + a.y + a.height / 2};
}

// Moves and clicks in one xdotool run, so the events come through the X server and meet the menu's
// real grabs. The main loop is not run here: callers follow with run_until to see the effect. A
// failed assertion leaves only this helper, not the test.
void click_at(std::pair<int, int> at, int button = 1) {
  util::RunOptions options;
  options.timeout = 5s;
  auto done = util::run_process({"xdotool", "mousemove", std::to_string(at.first),
                                 std::to_string(at.second), "click", std::to_string(button)},
                                options);
  ASSERT_TRUE(done && done->success());
}

void move_to(std::pair<int, int> at) {
  util::RunOptions options;
  options.timeout = 5s;
  ASSERT_TRUE(util::run_process(
      {"xdotool", "mousemove", std::to_string(at.first), std::to_string(at.second)}, options));
}

class TrayHost : public test::DesktopTest {
 protected:
  void SetUp() override {
    test::DesktopTest::SetUp();
    // A skip in the base SetUp returns only from that function, so it is asked for again before
    // anything is built.
    if (IsSkipped()) return;
    auto platform = fake::make_platform(dir_.path());
    auto tray = std::make_unique<GtkTray>();
    // The plain pointer is taken before ownership moves into the platform and on into the App; it
    // may be used only while app_ lives.
    tray_ = tray.get();
    platform.tray = std::move(tray);
    app_ = std::make_unique<App>(std::move(platform), "com.zoplin.test");
    app_->set_db(std::make_shared<db::Db>(test::memory_db()));
    menu_ = std::make_shared<tray::menu::TrayController>(*app_);
    app_->state<tray::menu::InstalledMenu>(menu_);
  }
  // The text is returned as stored, so a string setting keeps its JSON quotes. A missing row gives
  // "?", which matches no expected value.
  std::string stored(const char* key) {
    auto conn = app_->db().conn();
    return db::read_text(*conn, "SELECT value FROM settings WHERE key = ?1", key).value_or("?");
  }
  GtkWidget* submenu_item(const char* label) {
    auto* children = gtk_container_get_children(GTK_CONTAINER(tray_->menu()->widget()));
    GtkWidget* found = nullptr;
    for (auto* l = children; l; l = l->next) {
      const char* text = gtk_menu_item_get_label(GTK_MENU_ITEM(l->data));
      if (text && std::string(text) == label) found = GTK_WIDGET(l->data);
    }
    // The list is the caller's to free, but the widgets in it still belong to the menu.
    g_list_free(children);
    return found;
  }

  test::TempDir dir_;
  GtkTray* tray_ = nullptr;
  std::unique_ptr<App> app_;
  std::shared_ptr<tray::menu::TrayController> menu_;
};

TEST_F(TrayHost, TheMenuOpensFromTheIconSwitchesStayOpenAndACornerIsPicked) {
  test::Background trayer({"trayer", "--edge", "top", "--align", "right", "--width", "10"});
  menu_->build(*app_, {true, true, true});
  tray_->show();
  // The area is waited for along with the embedding because it is dereferenced below.
  ASSERT_TRUE(test::run_until([&] { return tray_->embedded() && tray_->icon_area(); }, 15s));
  test::run_until([] { return false; }, 500ms);  // the tray maps the icon after embedding it
  auto area = *tray_->icon_area();
  // The context-menu button opens it as the left one does.
  click_at({area.x + area.width / 2, area.y + area.height / 2}, 3);
  ASSERT_TRUE(test::run_until([&] { return tray_->menu()->shown(); }, 5s));
  test::run_until([] { return false; }, 300ms);  // let it settle under the pointer grab

  click_at(centre(tray_->menu()->switch_item(1)));
  ASSERT_TRUE(test::run_until([&] { return stored("news_enabled") == "false"; }, 5s));
  test::run_until([] { return false; }, 300ms);
  EXPECT_TRUE(tray_->menu()->shown());
  EXPECT_FALSE(tray_->menu()->slide(1)->on());

  GtkWidget* corners = submenu_item("Card position");
  ASSERT_NE(corners, nullptr);
  move_to(centre(corners));
  // Row 23 exists before its submenu opens. Hovering over the parent row maps it, and only then
  // does it have a place on the screen to click.
  GtkWidget* top_left = tray_->menu()->action_item(23);
  ASSERT_TRUE(test::run_until([&] { return gtk_widget_get_mapped(top_left); }, 5s));
  test::run_until([] { return false; }, 300ms);
  click_at(centre(top_left));
  ASSERT_TRUE(test::run_until([&] { return stored("overlay_position") == "\"top_left\""; }, 5s));
  EXPECT_TRUE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(top_left)));
  // The result is left to the next line, which checks the state after at most 3 seconds.
  test::run_until([&] { return !tray_->menu()->shown(); }, 3s);
  EXPECT_FALSE(tray_->menu()->shown());  // a choice closes the menu
}

}  // namespace
}  // namespace zoplin::platform::gtk
