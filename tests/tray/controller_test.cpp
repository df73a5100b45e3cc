// The tray menu on the fake tray: the user's choices and what they store, marks that follow the
// writes' results, rows of an older menu, the refresh before a pop-up, and do-not-disturb
// written elsewhere.
#include "tray/controller.hpp"

#include <gmock/gmock.h>

#include "db/db.hpp"
#include "overlay/state.hpp"
#include "settings/dnd.hpp"
#include "support/fake_app.hpp"
#include "support/test_env.hpp"
#include "tray/dnd.hpp"
#include "tray/fixture.hpp"
#include "util/time.hpp"

namespace zoplin::tray::menu {
namespace {

using ::testing::ElementsAre;

platform::Monitor screen(std::uint64_t number, std::string name, std::uint32_t vendor,
                         bool primary = false) {
  platform::Monitor m;
  m.number = number;
  m.name = std::move(name);
  m.frame = {0, 0, 1920, 1080};
  m.visible = m.frame;
  m.vendor = vendor;
  m.model = 1;
  m.primary = primary;
  return m;
}

class TrayControllerTest : public test::TrayAppTest {
 protected:
  TrayControllerTest() {
    fx_.monitors().set({screen(1, "Dell", 7), screen(2, "Dell", 8, true)});
    fx_.app().state<InstalledMenu>(menu_);
    menu_->build(fx_.app(), {true, true, true});
  }
  void refuse_writes_of(const char* key) {
    auto conn = fx_.db().conn();
    ASSERT_TRUE(
        conn->execute(fmt::format("CREATE TRIGGER refuse_{0} BEFORE UPDATE ON settings "
                                  "WHEN NEW.key = '{0}' BEGIN SELECT RAISE(ABORT, "
                                  "'refused'); END",
                                  key)));
  }
  std::vector<std::int64_t> marked(std::int64_t first, std::int64_t last) {
    std::vector<std::int64_t> tags;
    for (auto tag = first; tag <= last; ++tag)
      if (fx_.tray().marked(tag)) tags.push_back(tag);
    return tags;
  }
  platform::fake::FakeTray& tray() { return fx_.tray(); }

  std::shared_ptr<TrayController> menu_ = std::make_shared<TrayController>(fx_.app());
};

TEST_F(TrayControllerTest, ChoicesStoreTheirSettingsAndMoveTheirGroupsMark) {
  ASSERT_TRUE(tray().choose(23));
  EXPECT_EQ(stored("overlay_position"), "\"top_left\"");
  EXPECT_THAT(marked(20, 23), ElementsAre(23));
  EXPECT_THAT(marked(30, 31), ElementsAre(31));  // the primary, untouched

  ASSERT_TRUE(tray().choose(30));
  EXPECT_EQ(stored("overlay_display"), "\"v7m1s0\"");
  EXPECT_THAT(marked(30, 31), ElementsAre(30));
  EXPECT_THAT(marked(20, 23), ElementsAre(23));

  ASSERT_TRUE(tray().choose(12));
  EXPECT_EQ(stored("dnd_mode"), "\"tomorrow\"");
  EXPECT_THAT(marked(10, 13), ElementsAre(12));
  ASSERT_TRUE(tray().choose(13));
  EXPECT_EQ(stored("dnd_until"), "null");
  EXPECT_THAT(marked(10, 13), ElementsAre(13));
}

TEST_F(TrayControllerTest, TheStatsSettingsAndQuitRows) {
  tray().choose(1);
  tray().choose(2);
  EXPECT_THAT(platform::fake::windows(fx_.app().platform()).calls(),
              ElementsAre("present panel", "time 0", "focus panel", "present panel", "time 0",
                          "focus panel"));
  auto events = fx_.events().emitted();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "panel:view");
  EXPECT_EQ(events[0].payload, (json{{"view", "stats"}}));
  EXPECT_EQ(events[1].payload, (json{{"view", "settings"}}));

  // Quit ends the loop once the callback has returned: later posts are dropped.
  tray().choose(3);
  EXPECT_FALSE(fx_.app().platform().main_thread->post_main([] {}));
}

TEST_F(TrayControllerTest, TagsOutsideTheTableDoNothing) {
  for (std::int64_t tag : {0, 4, 14, 19, 24, 29, -1}) menu_->on_action(tag, "");
  EXPECT_EQ(stored("overlay_position"), "\"bottom_right\"");
  EXPECT_TRUE(fx_.events().emitted().empty());
  EXPECT_EQ(tray().menu_count(), 1u);
}

TEST_F(TrayControllerTest, AFailedWriteKeepsTheMarkOfWhatIsStored) {
  tray().choose(21);
  refuse_writes_of("overlay_position");
  refuse_writes_of("overlay_display");
  refuse_writes_of("dnd_mode");
  tray().choose(22);
  EXPECT_EQ(stored("overlay_position"), "\"bottom_left\"");
  EXPECT_THAT(marked(20, 23), ElementsAre(21));
  tray().choose(30);
  EXPECT_THAT(marked(30, 31), ElementsAre(31));
  // dnd_until was stored, the mode was not: the row marked is the one the store now answers.
  tray().choose(10);
  EXPECT_THAT(marked(10, 13), ElementsAre(11));
}

TEST_F(TrayControllerTest, ARowOfAnOlderMenuWritesItsOwnDisplay) {
  // The first screen goes; the menu is rebuilt while the old one is still open.
  fx_.monitors().set({screen(2, "Dell", 8, true)});
  menu_->rebuild(fx_.app());
  ASSERT_EQ(tray().menu_count(), 2u);
  // Tag 30 of the old menu was the screen now gone, tag 30 of the new one is the other screen.
  ASSERT_TRUE(tray().choose_in(0, 30));
  EXPECT_EQ(stored("overlay_display"), "\"v7m1s0\"");
  EXPECT_THAT(marked(30, 31), ElementsAre());
}

TEST_F(TrayControllerTest, ASwitchFlipIsStoredOrSetBack) {
  tray().flip(1);
  EXPECT_EQ(stored("news_enabled"), "false");
  EXPECT_FALSE(tray().switch_on(1));
  tray().flip(1);
  EXPECT_EQ(stored("news_enabled"), "true");

  refuse_writes_of("lang_enabled");
  tray().flip(2);
  EXPECT_EQ(stored("lang_enabled"), "true");
  EXPECT_TRUE(tray().switch_on(2));

  menu_->toggle_switch(3, false);  // not a row: nothing
  sync_mode(fx_.app(), "domain_enabled", false);
  EXPECT_FALSE(tray().switch_on(0));
  EXPECT_EQ(stored("domain_enabled"), "true");  // the caller stores it
}

TEST_F(TrayControllerTest, OpeningRebuildsOnlyWhenTheScreensChangedAndReadsTheDndMarksAgain) {
  test::LogCapture log;
  tray().choose(10);
  clock_.advance(std::chrono::minutes(16));  // the period runs out
  tray().open();
  EXPECT_THAT(marked(10, 13), ElementsAre(13));
  EXPECT_EQ(tray().menu_count(), 1u);
  EXPECT_FALSE(log.contains("screen set changed"));

  fx_.monitors().set({screen(2, "Dell", 8, true), screen(1, "Dell", 7)});  // another order
  tray().open();
  EXPECT_EQ(tray().menu_count(), 2u);
  EXPECT_TRUE(log.contains("[zoplin][display] screen set changed \u2192 rebuilding tray menu"));
}

TEST_F(TrayControllerTest, RebuildsTakeTheStoredLanguageAndSwitches) {
  {
    auto conn = fx_.db().conn();
    ASSERT_TRUE(
        conn->execute("UPDATE settings SET value = '\"french\"' WHERE key = 'app_language'"));
    ASSERT_TRUE(conn->execute("UPDATE settings SET value = 'false' WHERE key = 'news_enabled'"));
  }
  rebuild(fx_.app());
  auto m = tray().menu();
  EXPECT_EQ(m.rows.back().text, "Quitter Zoplin");
  EXPECT_FALSE(m.rows[1].on);
  // Later marks reach the new menu.
  tray().choose(22);
  EXPECT_TRUE(tray().marked(22));
}

TEST_F(TrayControllerTest, DndWrittenElsewhereIsMarkedWhenTheMainThreadRuns) {
  std::thread([&] {
    {
      auto conn = fx_.db().conn();
      settings::set_dnd(*conn, "2026-03-01T10:15:00+00:00", "15");
    }
    refresh_dnd(fx_.app());
  }).join();
  EXPECT_THAT(marked(10, 13), ElementsAre(13));
  fx_.main_thread().drain();
  EXPECT_THAT(marked(10, 13), ElementsAre(10));
}

TEST_F(TrayControllerTest, OffTheMainThreadNothingIsBuilt) {
  std::thread([&] { menu_->build(fx_.app(), {}); }).join();
  EXPECT_EQ(tray().menu_count(), 1u);
}

}  // namespace
}  // namespace zoplin::tray::menu
