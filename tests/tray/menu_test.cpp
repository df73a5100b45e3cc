// The tray menu's switch states from the settings, and the calls reaching the registered menu.
#include "tray/menu.hpp"

#include <gmock/gmock.h>

#include "support/fake_app.hpp"
#include "support/recording_tray_menu.hpp"

namespace zoplin::tray::menu {
namespace {

TEST(TrayMenuModes, OnlyAJsonFalseSwitchesARowOff) {
  struct Case {
    const char* name;
    settings::SettingsMap map;
    // The order is domain, news, lang, the same as the switch numbers 0 to 2. A missing row counts
    // as on, so new settings start with all three switched on.
    Modes modes;
  } cases[] = {
      {"no rows", {}, {true, true, true}},
      {"news false", {{"news_enabled", false}}, {true, false, true}},
      {"all false",
       {{"domain_enabled", false}, {"news_enabled", false}, {"lang_enabled", false}},
       {false, false, false}},
      {"the string false", {{"news_enabled", "false"}}, {true, true, true}},
      {"the number 0", {{"news_enabled", 0}}, {true, true, true}},
      {"null", {{"lang_enabled", nullptr}}, {true, true, true}},
  };
  for (const auto& c : cases) EXPECT_EQ(modes_from(c.map), c.modes) << c.name;
}

TEST(TrayMenu, CallsReachTheRegisteredMenuAndAreDroppedWithoutOne) {
  test::FakeApp fake;
  // A call made before registration is lost and not replayed: the first recorded entry below comes
  // from the second build.
  build(fake.app(), {});  // nothing registered yet: nothing happens
  auto menu = std::make_shared<test::RecordingTrayMenu>();
  // The menu is looked up in the app's state by the type InstalledMenu, so it must be registered
  // under exactly that type.
  fake.app().state<InstalledMenu>(menu);
  build(fake.app(), {true, false, true});
  sync_mode(fake.app(), "news_enabled", true);
  sync_mode(fake.app(), "theme", false);  // not a switch row: nothing posted
  sync_mode(fake.app(), "lang_enabled", false);
  rebuild(fake.app());
  // The setting keys arrive as switch numbers: news_enabled is 1 and lang_enabled is 2. "theme"
  // has no number and leaves no entry.
  EXPECT_THAT(menu->calls(), ::testing::ElementsAre("build domain=1 news=0 lang=1", "switch 1 on",
                                                    "switch 2 off", "rebuild"));
}

}  // namespace
}  // namespace zoplin::tray::menu
