// The tray's GTK menu: rows from the model, marks set without reporting a choice, switch rows that
// flip on a click, Return or space and keep the menu open, and menus replaced without a leak.
#include <fmt/format.h>
#include <gmock/gmock.h>

#include "desktop/desktop_env.hpp"
#include "desktop/main_loop.hpp"
#include "desktop/recording_tray_sink.hpp"
#include "platform/gtk/gtk_tray.hpp"

namespace zoplin::platform::gtk {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Builds a row from the fields these tests vary; switch_index, radio and value are set by the
// caller where needed.
TrayRow row(TrayRowKind kind, std::string text, std::int64_t tag = 0, bool on = false) {
  TrayRow r;
  r.kind = kind;
  r.text = std::move(text);
  r.tag = tag;
  r.on = on;
  return r;
}

// A switch that starts on, a separator, a submenu holding one radio row, and a plain action. The
// tags 30 and 3 are how the tests find the two action rows again.
TrayMenuModel model() {
  TrayMenuModel m;
  auto news = row(TrayRowKind::toggle, "news", 0, true);
  news.switch_index = 1;
  m.rows.push_back(news);
  m.rows.push_back(row(TrayRowKind::separator, ""));
  auto display = row(TrayRowKind::action, "Dell_2", 30, false);
  display.radio = true;
  display.value = "v1m2s3";
  m.rows.push_back(row(TrayRowKind::submenu, "Display"));
  // The child goes into the row just pushed, so these two lines must stay together.
  m.rows.back().children.push_back(display);
  m.rows.push_back(row(TrayRowKind::action, "Quit", 3));
  return m;
}

// A weak-reference callback, run when the widget is disposed of; count points to the test's own
// counter.
void finalized(gpointer count, GObject*) { ++*static_cast<int*>(count); }

class TrayMenuTest : public test::DesktopTest {
 protected:
  void SetUp() override {
    test::DesktopTest::SetUp();
    sink_->tray = &tray_;
  }
  // Opens the menu at a fixed point of the root window with no triggering event, and returns once
  // it is shown.
  void open() {
    GdkRectangle at{100, 100, 1, 1};
    gtk_menu_popup_at_rect(GTK_MENU(tray_.menu()->widget()), gdk_get_default_root_window(), &at,
                           GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
    ASSERT_TRUE(test::run_until([&] { return tray_.menu()->shown(); }, 5s));
  }
  void close(GtkTrayMenu* m) { gtk_menu_popdown(GTK_MENU(m->widget())); }

  std::shared_ptr<RecordingTraySink> sink_ = std::make_shared<RecordingTraySink>();
  GtkTray tray_;
};

TEST_F(TrayMenuTest, ChoicesReportTheItemsOwnTagAndValueAndMarksReportNothing) {
  tray_.set_menu(model(), sink_);
  GtkWidget* display = tray_.menu()->action_item(30);
  ASSERT_TRUE(GTK_IS_CHECK_MENU_ITEM(display));
  EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(display)), "Dell_2");
  // With underlines on, GTK would swallow the underscore and make the 2 an access key.
  EXPECT_FALSE(gtk_menu_item_get_use_underline(GTK_MENU_ITEM(display)));

  tray_.set_mark(30, true);  // emits "activate" on a check item: blocked
  EXPECT_TRUE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(display)));
  EXPECT_THAT(sink_->calls, IsEmpty());

  // The row is reported with its tag and value; Quit has no value, so its line ends in a space.
  gtk_menu_item_activate(GTK_MENU_ITEM(display));
  gtk_menu_item_activate(GTK_MENU_ITEM(tray_.menu()->action_item(3)));
  EXPECT_THAT(sink_->calls, ElementsAre("action 30 v1m2s3", "action 3 "));
}

TEST_F(TrayMenuTest, ASwitchFlipsOnReleaseAndKeysWhileTheMenuStaysOpen) {
  tray_.set_menu(model(), sink_);
  open();
  GtkWidget* item = tray_.menu()->switch_item(1);
  // The event is handed straight to the item, without a pointer. The handler must return TRUE,
  // since otherwise GTK's own release handling would activate the row and close the menu.
  GdkEvent* release = gdk_event_new(GDK_BUTTON_RELEASE);
  release->button.button = 1;
  gboolean handled = FALSE;
  g_signal_emit_by_name(item, "button-release-event", release, &handled);
  gdk_event_free(release);
  EXPECT_TRUE(handled);
  EXPECT_FALSE(tray_.menu()->slide(1)->on());

  // Keys go to the menu, not to a row, so the switch has to be the selected row first.
  gtk_menu_shell_select_item(GTK_MENU_SHELL(tray_.menu()->widget()), item);
  for (guint key : {GDK_KEY_Return, GDK_KEY_space}) {
    GdkEvent* press = gdk_event_new(GDK_KEY_PRESS);
    press->key.keyval = key;
    handled = FALSE;
    g_signal_emit_by_name(tray_.menu()->widget(), "key-press-event", press, &handled);
    gdk_event_free(press);
    EXPECT_TRUE(handled);
  }
  // The model starts on: the click turns it off, Return on and space off again.
  EXPECT_THAT(sink_->calls, ElementsAre("switch 1 off", "switch 1 on", "switch 1 off"));
  EXPECT_TRUE(tray_.menu()->shown());

  // The knob slides by frame time while the menu is up, and a refused write slides it back.
  ASSERT_TRUE(test::run_until([&] { return !tray_.menu()->slide(1)->moving(); }, 3s));
  EXPECT_EQ(tray_.menu()->slide(1)->progress(), 0.0);
  // The switch is off, so this click asks for on. The refusal has already been undone when the
  // emit returns, as on() is read without running the loop.
  sink_->refuse = true;
  g_signal_emit_by_name(item, "button-release-event", nullptr, &handled);
  EXPECT_FALSE(tray_.menu()->slide(1)->on());
  close(tray_.menu());
}

TEST_F(TrayMenuTest, ASwitchSetWhileClosedSlidesWhenNextShown) {
  tray_.set_menu(model(), sink_);
  tray_.set_switch(1, false);
  // Time passes but the closed menu draws no frames, so the knob stays at 1.0 although the switch
  // is already off.
  test::run_until([] { return false; }, 300ms);
  EXPECT_EQ(tray_.menu()->slide(1)->progress(), 1.0);
  open();
  ASSERT_TRUE(test::run_until([&] { return tray_.menu()->slide(1)->progress() == 0.0; }, 3s));
  close(tray_.menu());
}

TEST_F(TrayMenuTest, ReplacedMenusAreFreedAndAnOpenOneOnlyOnceItCloses) {
  int gone = 0;
  for (int i = 0; i < 1000; ++i) {
    tray_.set_menu(model(), sink_);
    g_object_weak_ref(G_OBJECT(tray_.menu()->widget()), finalized, &gone);
  }
  // Each set_menu frees the closed menu before it, without the main loop running. Of 1000 menus,
  // only the last is still alive.
  EXPECT_EQ(gone, 999);

  open();
  // This pointer stays good while the replaced menu is retired, and must not be used after the
  // wait below.
  GtkTrayMenu* shown = tray_.menu();
  tray_.set_menu(model(), sink_);
  EXPECT_EQ(tray_.retired_menus(), 1u);
  EXPECT_EQ(gone, 999);
  // A choice in the open, replaced menu still reports its own row.
  gtk_menu_item_activate(GTK_MENU_ITEM(shown->action_item(30)));
  EXPECT_THAT(sink_->calls, ElementsAre("action 30 v1m2s3"));
  close(shown);
  ASSERT_TRUE(test::run_until([&] { return tray_.retired_menus() == 0; }, 3s));
  // The newest menu has no weak reference, so the one added to the count is the menu that was
  // open.
  EXPECT_EQ(gone, 1000);
}

}  // namespace
}  // namespace zoplin::platform::gtk
