// The settings commands: the type table, protected keys, the tray menu, start at login and the
// rule that rewriting a content setting's value withdraws nothing.
#include "commands/settings.hpp"

#include <gmock/gmock.h>

#include "command_fixture.hpp"
#include "db/db.hpp"
#include "support/card_rows.hpp"
#include "support/recording_tray_menu.hpp"

namespace zoplin::commands {
namespace {

using ::testing::ElementsAre;

// Drives the settings commands through a CommandFixture and compares three things: the answer, the
// row in the settings table and the calls that reached the tray menu. Answers are text, "ok " with
// JSON after it or "error " with a message. SetUp puts a recording menu into the app's state
// before each test, and the start at login tests use the platform's fake autostart entry, which
// can be told to fail.
class SettingsCommands : public ::testing::Test {
 protected:
  std::string stored(const std::string& key) {
    return fx_.text("SELECT value FROM settings WHERE key = '" + key + "'").value_or("<none>");
  }
  std::string set(const std::string& key, const json& value) {
    return fx_.call("set_setting", {{"key", key}, {"value", value}});
  }
  // The app and the fixture share this menu, so menu_calls() sees what the commands did to it.
  void SetUp() override { fx_.app().state<tray::menu::InstalledMenu>(menu_); }
  std::vector<std::string> menu_calls() const { return menu_->calls(); }

  test::CommandFixture fx_;
  std::shared_ptr<zoplin::test::RecordingTrayMenu> menu_ =
      std::make_shared<zoplin::test::RecordingTrayMenu>();
};

// Before the type table any JSON went to any key, and every reader met it.
TEST_F(SettingsCommands, AValueOfTheWrongShapeIsRefusedAndNothingWritten) {
  struct Case {
    const char* key;
    json value;
    bool ok;
  };
  // The rows run in order on one database, so an accepted value stays for the rows after it: theme
  // 42 is refused while "light" is stored, and "light" must remain. The nested braces of
  // domain_levels make a JSON object, {"ai_ml":"advanced"}, not an array. An empty list is a valid
  // choice of categories, while null is refused.
  const Case cases[] = {
      {"theme", "light", true},
      {"theme", 42, false},
      {"theme", "blue", false},
      {"overlay_position", "top_left", true},
      {"overlay_position", "center", false},
      {"overlay_display", "v1m2s3", true},
      {"overlay_display", 0, false},
      {"trigger_delay_sec", 5, true},
      {"trigger_delay_sec", 2.5, true},
      {"trigger_delay_sec", "5", false},
      {"trigger_delay_sec", -1, false},
      {"domain_enabled", false, true},
      {"domain_enabled", "true", false},
      {"domain_topics", json::array({"ai_ml"}), true},
      {"domain_topics", json::array({"ai_ml", 3}), false},
      {"domain_topics", "ai_ml", false},
      {"domain_levels", {{"ai_ml", "advanced"}}, true},
      {"domain_levels", {{"ai_ml", 2}}, false},
      {"domain_levels", json::array(), false},
      // Values the generator and the web service do not know: every refill of the kind would fail.
      {"domain_topics", json::array({"ai_ml", "not_a_domain"}), false},
      {"domain_topics", json::array({"Ai_ml"}), false},
      {"domain_levels", {{"not_a_domain", "advanced"}}, false},
      {"domain_levels", {{"ai_ml", "expert"}}, false},
      {"news_categories", json::array({"tech", "sports"}), false},
      {"news_categories", json::array({"world", "design"}), true},
      {"enabled_sources", json::array({"claude_code", "cursor"}), false},
      {"app_language", "german", true},
      {"app_language", "klingon", false},
      {"learning_language", "japanese", true},
      {"learning_level", "expert", false},
      {"enabled_sources", json::array({"claude_code", "codex"}), true},
      {"enabled_sources", nullptr, false},
      {"news_categories", json::array(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.value.dump());
    auto before = stored(c.key);
    auto answer = set(c.key, c.value);
    if (c.ok) {
      EXPECT_EQ(answer, "ok null");
      // The store holds the compact JSON dump, so 2.5 is stored as 2.5 and false as false.
      EXPECT_EQ(stored(c.key), c.value.dump());
    } else {
      EXPECT_EQ(answer, std::string("error invalid value for setting: ") + c.key);
      EXPECT_EQ(stored(c.key), before);
    }
  }
}

TEST_F(SettingsCommands, ProtectedKeysAreRefusedWithoutSideEffects) {
  auto before = stored("device_id");
  EXPECT_EQ(set("device_id", "x"), "error unknown or protected setting key: device_id");
  // Keys are matched by case, so "Theme" is unknown although "theme" exists. Unknown and protected
  // keys get the same message.
  EXPECT_EQ(set("Theme", "dark"), "error unknown or protected setting key: Theme");
  EXPECT_EQ(stored("device_id"), before);
  EXPECT_TRUE(menu_calls().empty());
}

TEST_F(SettingsCommands, BooleansMoveTheirTraySwitchAndTheLanguageRebuildsTheMenu) {
  EXPECT_EQ(set("lang_enabled", false), "ok null");
  EXPECT_EQ(set("news_enabled", true), "ok null");
  EXPECT_EQ(set("blocked_alerts_enabled", false), "ok null");
  EXPECT_EQ(set("app_language", "german"), "ok null");
  // Four settings give three menu calls, in the order they were set: blocked_alerts_enabled
  // touches no tray item.
  EXPECT_THAT(menu_calls(), ElementsAre("switch 2 off", "switch 1 on", "rebuild"));
}

// Rewriting the value a content setting already has keeps the cards made for it.
TEST_F(SettingsCommands, OnlyAChangedContentValueWithdrawsGeneratedCards) {
  {
    // The block ends the use of this connection before the commands below are sent.
    auto conn = fx_.db().conn();
    zoplin::test::add_deck(*conn, "gen_vocab", "vocab");
    zoplin::test::add_card(*conn, {.id = "g1", .deck_id = "gen_vocab"});
  }
  // Queries again at each call, so the same lambda shows the card before and after a change.
  auto state = [&] { return fx_.text("SELECT state FROM cards WHERE id = 'g1'"); };
  // This is the level already stored, so the write succeeds and the card stays ready.
  EXPECT_EQ(set("learning_level", "intermediate"), "ok null");
  EXPECT_EQ(state(), "ready");
  // A different level makes the card out of date: it goes from ready to suppressed, and its row
  // stays in the table.
  EXPECT_EQ(set("learning_level", "advanced"), "ok null");
  EXPECT_EQ(state(), "suppressed");
}

// The autostart entry is switched first; the setting follows only when that worked, so the two
// never disagree.
TEST_F(SettingsCommands, LaunchAtLoginSwitchesTheEntryFirst) {
  auto& launch = platform::fake::login_launch(fx_.app().platform());
  // With the entry failing, the command answers the entry's own error and stops before the store,
  // so both still say off.
  launch.set_failing(true);
  EXPECT_EQ(set("launch_at_login", true), "error cannot write the autostart entry");
  EXPECT_EQ(stored("launch_at_login"), "false");
  EXPECT_FALSE(launch.is_enabled());

  launch.set_failing(false);
  EXPECT_EQ(set("launch_at_login", true), "ok null");
  EXPECT_EQ(stored("launch_at_login"), "true");
  EXPECT_TRUE(launch.is_enabled());
  // A string is refused by its type, and the entry stays on.
  EXPECT_EQ(set("launch_at_login", "yes"), "error invalid value for setting: launch_at_login");
  EXPECT_TRUE(launch.is_enabled());

  // A store that cannot take the setting puts the entry back.
  fx_.sql("DELETE FROM settings WHERE key = 'launch_at_login'");
  // With the row gone the store refuses after the entry was already switched off. The command then
  // switches it on again, so the check below finds it enabled.
  EXPECT_EQ(set("launch_at_login", false), "error setting has no row: launch_at_login");
  EXPECT_TRUE(launch.is_enabled());
  EXPECT_TRUE(menu_calls().empty());
}

// Here the entry leads and the setting follows, the reverse of set_setting. The entry is switched
// directly on the platform, as if changed outside the app.
TEST_F(SettingsCommands, StartUpMakesTheSettingFollowTheAutostartEntry) {
  auto& launch = platform::fake::login_launch(fx_.app().platform());
  ASSERT_TRUE(launch.enable());
  reconcile_launch_at_login(fx_.app());
  EXPECT_EQ(stored("launch_at_login"), "true");
  ASSERT_TRUE(launch.disable());
  reconcile_launch_at_login(fx_.app());
  EXPECT_EQ(stored("launch_at_login"), "false");
  // Both already agree on off by now, so this third call has nothing to change and must log
  // nothing.
  zoplin::test::LogCapture log;
  reconcile_launch_at_login(fx_.app());
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(SettingsCommands, GetSettingsAnswersTheMapInKeyOrder) {
  auto answer = fx_.call("get_settings");
  ASSERT_THAT(answer, ::testing::StartsWith("ok "));
  // Drops the "ok " prefix, which is three characters long.
  auto map = json::parse(answer.substr(3));
  EXPECT_EQ(map["theme"], "dark");
  EXPECT_EQ(map["domain_topics"], json::array({"ai_ml", "software_engineering"}));
  // Looking values up by key says nothing about their order, so the raw text is compared. The
  // prefix stops inside the second key, which is enough to show the order of the first two.
  EXPECT_THAT(answer, ::testing::StartsWith(R"(ok {"app_language":"english","auto_update)"));
}

}  // namespace
}  // namespace zoplin::commands
