// The tray's text table: exact matching of language and key, the English fallback, and the bytes.
#include "tray/texts.hpp"

#include <gtest/gtest.h>

namespace zoplin::tray::menu {
namespace {

TEST(TrayTexts, KnownPairsGiveTheirTextsAndOthersFallBack) {
  struct Case {
    const char* language;
    const char* key;
    std::string_view text;
  } cases[] = {
      {"english", "quit", "Quit Zoplin"},
      {"german", "quit", "Zoplin beenden"},
      {"japanese", "quit", "Zoplin を終了"},
      {"french", "position", "Position"},
      {"german", "position", "Position"},
      {"chinese", "pos_br", "右下"},
      {"japanese", "pos_br", "右下"},
      {"korean", "dndtom", "내일까지"},
      {"spanish", "lang", "\U0001F4DA Aprendizaje de idiomas"},
      {"french", "dndtom", "Jusqu'à demain"},
      // Not one of the seven: English.
      {"italian", "dnd", "Do Not Disturb"},
      {"", "settings", "Settings"},
      {"English", "pos_br", "Bottom right"},
      {"german ", "stats", "Stats"},
      // Not a key: empty in every language.
      {"english", "dnd1", ""},
      {"german", "stats ", ""},
      {"english", "Quit", ""},
      {"chinese", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.language) + "/" + c.key);
    EXPECT_EQ(tr(c.language, c.key), c.text);
  }
}

TEST(TrayTexts, TextsArePrecomposedUtf8) {
  EXPECT_EQ(tr("french", "dnd").size(), 16u);  // é is one code point, two bytes
  EXPECT_EQ(tr("english", "domain").size(), 21u);
  EXPECT_EQ(tr("chinese", "quit").size(), 13u);
  EXPECT_EQ(tr("french", "display"),
            "\xC3\x89"
            "cran");
}

TEST(TrayTexts, EveryKeyHasATextInEveryLanguage) {
  for (const char* language :
       {"english", "chinese", "japanese", "korean", "french", "spanish", "german"})
    for (const char* key :
         {"dnd", "dnd15", "dnd60", "dndtom", "dndoff", "position", "pos_br", "pos_bl", "pos_tr",
          "pos_tl", "display", "domain", "news", "lang", "stats", "settings", "quit"}) {
      SCOPED_TRACE(std::string(language) + "/" + key);
      EXPECT_FALSE(tr(language, key).empty());
    }
}

}  // namespace
}  // namespace zoplin::tray::menu
