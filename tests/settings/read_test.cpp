// The typed readers: what each gives for a missing row, a text that is not JSON and a wrong type.
#include "settings/read.hpp"

#include <gtest/gtest.h>

#include "settings/keys.hpp"
#include "support/test_env.hpp"

namespace zoplin::settings {
namespace {

// Writes raw text straight into the settings table of an in-memory database and checks what the
// typed readers make of it. The tests run tables of cases over one connection, so each case has to
// overwrite or delete the row the previous one left. Some readers query the connection directly,
// while the model and category readers work on the map that get_all returns.
class SettingsRead : public ::testing::Test {
 protected:
  // Stores `raw` under `key`, or removes the row when `raw` is null.
  void store(const char* key, const char* raw) {
    if (!raw) {
      ASSERT_TRUE(c_.execute("DELETE FROM settings WHERE key = ?1", key));
      return;
    }
    ASSERT_TRUE(
        c_.execute("INSERT OR REPLACE INTO settings (key, value) VALUES (?1, ?2)", key, raw));
  }
  db::Conn c_ = test::memory_db();
};

TEST_F(SettingsRead, BlockedAlertsAreOffOnlyForAnotherText) {
  struct Case {
    const char* raw;
    // Only the outer white space is forgiven: a quoted "true" counts as another text and switches
    // the alerts off, as does 1.
    bool on;
  } cases[] = {{nullptr, true},  {"true", true}, {" true\n", true}, {"\"true\"", false},
               {"false", false}, {"1", false},   {"yes", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw ? c.raw : "<missing>");
    store(keys::blocked_alerts_enabled, c.raw);
    EXPECT_EQ(blocked_alerts_enabled(c_), c.on);
  }
}

TEST_F(SettingsRead, OverlayTextsLoseWhiteSpaceAndQuotes) {
  struct Case {
    const char* raw;
    const char* text;
  } cases[] = {{nullptr, ""},
               {"\"top_left\"", "top_left"},
               {" \"top_left\" ", "top_left"},
               {"top_left", "top_left"},
               {"3", "3"},
               {"\"\"", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw ? c.raw : "<missing>");
    store(keys::overlay_position, c.raw);
    // Both settings get the same raw text, so one table covers the two readers.
    store(keys::overlay_display, c.raw);
    EXPECT_EQ(overlay_position(c_), c.text);
    EXPECT_EQ(overlay_display(c_), c.text);
  }
}

TEST_F(SettingsRead, ModelAndCategoriesFallBackOnAWrongType) {
  struct Case {
    const char* model_raw;
    std::string model;
    const char* categories_raw;
    // Entries that are not strings are skipped one by one, so ["tech",3,"ai_dev"] keeps two, while
    // a value that is not a list gives none. A stored empty model stays empty; only a missing row
    // or a wrong type such as 42 brings the default.
    std::vector<std::string> categories;
  } cases[] = {
      {nullptr, keys::kDefaultGenModel, nullptr, {}},
      {"\"x/y\"", "x/y", "[\"tech\",3,\"ai_dev\"]", {"tech", "ai_dev"}},
      {"\"\"", "", "[]", {}},
      {"42", keys::kDefaultGenModel, "\"tech\"", {}},
      {"not json", "not json", "not json", {}},  // a non-JSON text reads as a JSON string
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model_raw ? c.model_raw : "<missing>");
    store(keys::gen_model, c.model_raw);
    store(keys::news_categories, c.categories_raw);
    // Fetched after both stores, so the map holds this case's values.
    auto map = get_all(c_);
    EXPECT_EQ(gen_model(map), c.model);
    EXPECT_EQ(news_categories(map), c.categories);
  }
}

}  // namespace
}  // namespace zoplin::settings
