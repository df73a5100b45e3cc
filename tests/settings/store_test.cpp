// The settings table: reading the map, page writes, do-not-disturb and the kind switches.
#include "settings/store.hpp"

#include <gtest/gtest.h>

#include "settings/dnd.hpp"
#include "support/test_env.hpp"
#include "util/time.hpp"

namespace zoplin::settings {
namespace {

using namespace std::chrono;

// Each test gets its own in-memory database whose settings table already holds its default rows.
// The helpers store and raw write and read the stored text directly, past the code under test, so
// a test can plant text that set would never produce and can check the exact bytes a write left
// behind. Tests that need an absent row delete it with plain SQL. Times come from a manual clock,
// so do-not-disturb results do not depend on when the tests run.
class SettingsTest : public ::testing::Test {
 protected:
  db::Conn c = test::memory_db();

  // INSERT OR REPLACE also brings back a row that a test deleted. The ASSERT inside leaves only
  // this helper, so a failed write is reported but the calling test goes on.
  void store(const std::string& key, const std::string& raw) {
    ASSERT_TRUE(
        c.execute("INSERT OR REPLACE INTO settings (key, value) VALUES (?1, ?2)", key, raw));
  }
  std::optional<std::string> raw(const std::string& key) {
    return db::read_text(c, "SELECT value FROM settings WHERE key = ?1", key);
  }
};

TEST_F(SettingsTest, GetAllParsesValuesAndKeepsNonJsonAsStrings) {
  store("overlay_position", "bottom_right");  // bare text, not JSON
  auto map = get_all(c);
  // overlay_position already had a row, so replacing its text leaves the count unchanged.
  EXPECT_EQ(map.size(), 25u);
  EXPECT_EQ(map.at("overlay_position"), json("bottom_right"));
  EXPECT_EQ(map.at("trigger_delay_sec"), json(3));
  EXPECT_EQ(map.at("domain_levels"), json::object());
  EXPECT_EQ(map.begin()->first, "app_language");  // ascending byte order
}

TEST_F(SettingsTest, GetAllIsEmptyWithoutATable) {
  // A plain in-memory connection has no tables, so the query behind get_all fails; the failure has
  // to read as an empty map.
  db::Conn bare = std::move(*db::Conn::open_memory());
  EXPECT_TRUE(get_all(bare).empty());
}

TEST_F(SettingsTest, SetAcceptsExactlyTheUserSettableKeys) {
  const char* settable[] = {
      "trigger_delay_sec", "blocked_alerts_enabled", "disabled_decks",      "overlay_position",
      "overlay_display",   "launch_at_login",        "auto_update_enabled", "theme",
      "app_language",      "domain_enabled",         "lang_enabled",        "domain_topics",
      "domain_levels",     "learning_language",      "learning_level",      "news_enabled",
      "news_categories",   "enabled_sources"};
  // The number 1 suits few of these keys, which shows that only the key is checked. As set fails
  // for a key without a row, the loop also proves that each of these has one.
  for (const char* key : settable) EXPECT_TRUE(set(c, key, json(1))) << key;
  // The last three names show that matching is exact: a capital, a trailing space or an empty key
  // is refused.
  for (const char* key : {"dnd_until", "dnd_mode", "onboarding_done", "device_id", "gen_model",
                          "Theme", "theme ", ""}) {
    auto r = set(c, key, json(1));
    ASSERT_FALSE(r) << key;
    EXPECT_EQ(r.error(), std::string("unknown or protected setting key: ") + key);
  }
  // A refused write must leave the row alone: this is still the default and not 1.
  EXPECT_EQ(raw("dnd_until"), "null");
}

TEST_F(SettingsTest, SetStoresCompactJsonWithSortedKeysWithoutCheckingItsShape) {
  ASSERT_TRUE(set(c, "theme", json(42)));
  EXPECT_EQ(raw("theme"), "42");
  ASSERT_TRUE(set(c, "domain_levels", json::parse(R"({"b": 1, "a": [true, null]})")));
  EXPECT_EQ(raw("domain_levels"), R"({"a":[true,null],"b":1})");
  // C3 A9 is a valid two-byte character and stays, while FF can never occur in UTF-8 and becomes
  // the three bytes EF BF BD.
  ASSERT_TRUE(set(c, "learning_language", json(std::string("caf\xC3\xA9 \xFF"))));
  EXPECT_EQ(raw("learning_language"), "\"caf\xC3\xA9 \xEF\xBF\xBD\"");  // invalid UTF-8 replaced
}

TEST_F(SettingsTest, SetReportsAMissingRowInsteadOfSucceeding) {
  ASSERT_TRUE(c.exec("DELETE FROM settings WHERE key = 'theme'"));
  auto r = set(c, "theme", json("light"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "setting has no row: theme");
  // The failed set must not have created the row either.
  EXPECT_FALSE(raw("theme"));
}

TEST_F(SettingsTest, DoNotDisturbIsOnStrictlyBeforeItsEnd) {
  util::ManualClock clock(*util::parse_rfc3339("2026-12-16T12:00:00Z"));
  // The offset has to be applied before comparing: 21:00:01+09:00 is 12:00:01 UTC, one second
  // ahead of the clock, while 20:59:59+09:00 is 11:59:59 UTC and over, though its clock digits
  // look later than noon.
  struct Case {
    const char* stored;
    bool on;
  } cases[] = {
      {R"("2026-12-16T12:01:00+00:00")", true},
      {R"("2026-12-16T11:59:59+00:00")", false},
      {R"("2026-12-16T12:00:00+00:00")", false},  // exactly now
      {R"("2026-12-16T21:00:01+09:00")", true},   // ahead, another offset
      {R"("2026-12-16T20:59:59+09:00")", false},
      {R"("2030-01-01T00:00:00")", false},  // no offset
      {"2030-01-01T00:00:00Z", false},      // not JSON
      {"null", false},
      {"12345", false},
      {R"("soon")", false},
  };
  for (const auto& k : cases) {
    store("dnd_until", k.stored);
    EXPECT_EQ(dnd_active(c, clock), k.on) << k.stored;
  }
  // A missing row means off, as null does.
  ASSERT_TRUE(c.exec("DELETE FROM settings WHERE key = 'dnd_until'"));
  EXPECT_FALSE(dnd_active(c, clock));
}

TEST_F(SettingsTest, DoNotDisturbModeText) {
  util::ManualClock clock(*util::parse_rfc3339("2026-12-16T12:00:00Z"));
  // The end lies an hour ahead of the clock, because the mode is reported only while
  // do-not-disturb is on.
  store("dnd_until", R"("2026-12-16T13:00:00Z")");
  // Surrounding blanks and the outer quotes are removed, but the text is not decoded as JSON: the
  // escaped quote in the last case keeps its backslash. An empty mode reads as "unknown", and a
  // bare 60 passes through.
  struct Case {
    const char* stored;
    const char* want;
  } cases[] = {{R"("")", "unknown"},
               {R"("15")", "15"},
               {"  \"tomorrow\"  ", "tomorrow"},
               {"60", "60"},
               {R"("a\"b")", "a\\\"b"}};
  for (const auto& k : cases) {
    store("dnd_mode", k.stored);
    EXPECT_EQ(dnd_mode_active(c, clock), std::optional<std::string>(k.want)) << k.stored;
  }
  ASSERT_TRUE(c.exec("DELETE FROM settings WHERE key = 'dnd_mode'"));
  EXPECT_EQ(dnd_mode_active(c, clock), std::optional<std::string>("unknown"));
  // The end decides first: with it null the result is nullopt, not the "unknown" that the missing
  // mode row gave above.
  store("dnd_until", "null");
  EXPECT_EQ(dnd_mode_active(c, clock), std::nullopt);
}

TEST_F(SettingsTest, SetDndStartsAndEnds) {
  util::ManualClock clock(*util::parse_rfc3339("2026-12-16T12:00:00Z"));
  set_dnd(c, "2026-12-16T12:15:00+00:00", "15");
  EXPECT_EQ(raw("dnd_until"), R"("2026-12-16T12:15:00+00:00")");
  EXPECT_EQ(raw("dnd_mode"), R"("15")");
  EXPECT_EQ(dnd_mode_active(c, clock), std::optional<std::string>("15"));
  // Without an end the mode argument is dropped, and both rows are reset rather than deleted.
  set_dnd(c, std::nullopt, "ignored");
  EXPECT_EQ(raw("dnd_until"), "null");
  EXPECT_EQ(raw("dnd_mode"), R"("")");
  EXPECT_FALSE(dnd_active(c, clock));
}

TEST_F(SettingsTest, SourceEnabledFallsBackToOn) {
  // The list counts only if it is an array made up of strings. In ["codex", 1] the number voids
  // the whole list, so claude_code is on although it is not named, whereas the valid empty list
  // turns both sources off.
  struct Case {
    std::optional<const char*> stored;
    bool claude, codex;
  } cases[] = {
      {R"(["claude_code"])", true, false},
      {R"(["codex","claude_code"])", true, true},
      {"[]", false, false},
      {R"("codex")", true, true},       // not an array
      {R"(["codex", 1])", true, true},  // an element that is not a string
      {"not json", true, true},
      {std::nullopt, true, true},  // missing row
  };
  for (const auto& k : cases) {
    if (k.stored)
      store("enabled_sources", *k.stored);
    else
      ASSERT_TRUE(c.exec("DELETE FROM settings WHERE key = 'enabled_sources'"));
    EXPECT_EQ(source_enabled(c, "claude_code"), k.claude) << k.stored.value_or("missing");
    EXPECT_EQ(source_enabled(c, "codex"), k.codex) << k.stored.value_or("missing");
  }
}

TEST_F(SettingsTest, KindSwitchesAreOffOnlyForJsonFalse) {
  EXPECT_TRUE(disabled_card_types(c).empty());
  // The string "false", the number 0 and null are not the boolean false, so none of them switches
  // a kind off.
  store("news_enabled", R"("false")");
  store("lang_enabled", "0");
  store("domain_enabled", "null");
  EXPECT_TRUE(disabled_card_types(c).empty());
  store("news_enabled", "false");
  EXPECT_EQ(disabled_card_types(c), std::vector<std::string>{"news"});

  // The names come back in alphabetical order, whatever the order of the calls.
  for (db::CardKind kind : db::kAllCardKinds) set_mode_for_type(c, kind, false);
  EXPECT_EQ(disabled_card_types(c), (std::vector<std::string>{"concept", "news", "vocab"}));
  set_mode_for_type(c, db::CardKind::vocab, true);
  // The vocab kind is governed by lang_enabled, and switching it on replaces the stored text with
  // the boolean true.
  EXPECT_EQ(raw("lang_enabled"), "true");
  EXPECT_EQ(disabled_card_types(c), (std::vector<std::string>{"concept", "news"}));
}

}  // namespace
}  // namespace zoplin::settings
