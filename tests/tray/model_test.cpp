// The tray menu's rows from the inputs: order, texts, marks of each group, the development row.
#include "tray/model.hpp"

#include <gmock/gmock.h>

#include "tray/tags.hpp"

namespace zoplin::tray::menu {
namespace {

using overlay::DisplayEntry;
using platform::TrayMenuModel;
using platform::TrayRow;
using platform::TrayRowKind;
using ::testing::ElementsAre;

// The name is shown as the row's text, while the id is what the stored setting is compared with.
DisplayEntry display(std::string id, std::string name, bool primary = false) {
  DisplayEntry d;
  d.id = std::move(id);
  d.name = std::move(name);
  d.is_primary = primary;
  return d;
}

// "s:" toggle, "a:" action, "-" separator, ">" submenu, "i:" info; the text after.
std::vector<std::string> outline(const std::vector<TrayRow>& rows) {
  std::vector<std::string> out;
  // Only the top level is listed. The rows inside a submenu need a call of their own with its
  // children.
  for (const auto& r : rows) switch (r.kind) {
      case TrayRowKind::separator:
        out.push_back("-");
        break;
      case TrayRowKind::info:
        out.push_back("i:" + r.text);
        break;
      case TrayRowKind::toggle:
        out.push_back("s:" + r.text);
        break;
      case TrayRowKind::action:
        out.push_back("a:" + r.text);
        break;
      case TrayRowKind::submenu:
        out.push_back(">" + r.text);
        break;
    }
  return out;
}

// The tags of the marked rows of a submenu.
std::vector<std::int64_t> marked(const TrayMenuModel& m, std::size_t submenu) {
  std::vector<std::int64_t> tags;
  // Counts submenu rows alone, so 0 is do-not-disturb, 1 the position and 2 the screen, wherever
  // separators and other rows stand. A number past the last submenu gives an empty list.
  std::size_t seen = 0;
  for (const auto& r : m.rows) {
    if (r.kind != TrayRowKind::submenu) continue;
    if (seen++ != submenu) continue;
    for (const auto& c : r.children)
      if (c.on) tags.push_back(c.tag);
  }
  return tags;
}

TEST(TrayModel, RowsInOrderWithTheirTexts) {
  MenuInputs in;
  in.language = "german";
  in.modes = {true, false, true};
  auto m = build_model(in);
  EXPECT_THAT(outline(m.rows), ElementsAre("s:\U0001F4A1 Fachwissen", "s:\U0001F4F0 Tagesnews",
                                           "s:\U0001F4DA Sprachenlernen", "-", ">Nicht stören",
                                           ">Position", ">Bildschirm", "-", "a:Statistiken",
                                           "a:Einstellungen", "-", "a:Zoplin beenden"));
  // The index ties each switch row to the number used when a single switch is updated, so row
  // order and numbering must change together.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(m.rows[i].switch_index, i);
  EXPECT_TRUE(m.rows[0].on);
  EXPECT_FALSE(m.rows[1].on);
  EXPECT_TRUE(m.rows[2].on);
  // Separators take up indexes too: three switches, a separator, three submenus and another
  // separator put the statistics at 8.
  EXPECT_EQ(m.rows[8].tag, tags::stats);
  EXPECT_EQ(m.rows[9].tag, tags::settings);
  EXPECT_EQ(m.rows[11].tag, tags::quit);
  EXPECT_THAT(outline(m.rows[4].children),
              ElementsAre("a:Für 15 Minuten", "a:Für 1 Stunde", "a:Bis morgen", "a:Aus"));
  EXPECT_TRUE(m.rows[5].children[0].radio);
}

TEST(TrayModel, TheDevelopmentInstanceStartsWithItsPort) {
  MenuInputs in;
  // A port adds an info row and a separator at the top, so each fixed index used in the other
  // tests would move by two.
  in.dev_port = 4243;
  auto m = build_model(in);
  ASSERT_GE(m.rows.size(), 3u);
  EXPECT_EQ(m.rows[0].kind, TrayRowKind::info);
  EXPECT_EQ(m.rows[0].text, "Zoplin Dev \u00b7 port 4243");
  EXPECT_EQ(m.rows[1].kind, TrayRowKind::separator);
  EXPECT_EQ(m.rows[2].kind, TrayRowKind::toggle);
}

TEST(TrayModel, ExactlyTheChosenRowOfEachGroupIsMarked) {
  // Position tags run from 20 to 23. A screen's tag is 30 plus its place in the list: the primary
  // "vP" is second and gets 31, "vB" is third and gets 32. An empty value, "main" and "auto" all
  // mark the primary screen, but an empty position marks nothing.
  struct Case {
    const char* name;
    std::int64_t dnd;
    std::string position;
    std::string display;
    std::vector<std::int64_t> dnd_marks, position_marks, display_marks;
  } cases[] = {
      {"defaults", 13, "", "", {13}, {}, {31}},
      {"15 minutes, top left, by id", 10, "top_left", "vB", {10}, {23}, {32}},
      {"until tomorrow, main", 12, "bottom_right", "main", {12}, {20}, {31}},
      {"auto follows the primary", 11, "top_right", "auto", {11}, {22}, {31}},
      {"letter case counts", 13, "Top_Left", "Main", {13}, {}, {}},
      {"a display not connected", 13, "bottom_left", "vGone", {13}, {21}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MenuInputs in;
    in.dnd_tag = c.dnd;
    in.position = c.position;
    in.display = c.display;
    // The primary screen is deliberately not the first, so a fallback to the first row would show
    // up as 30 instead of 31.
    in.displays = {display("vA", "Dell (1)"), display("vP", "Laptop", true),
                   display("vB", "Dell (2)")};
    auto m = build_model(in);
    EXPECT_EQ(marked(m, 0), c.dnd_marks);
    EXPECT_EQ(marked(m, 1), c.position_marks);
    // An id that isn't connected gives an empty list: the mark does not fall back to the primary
    // screen, so the menu never claims a choice that wasn't stored.
    EXPECT_EQ(marked(m, 2), c.display_marks);
  }
}

TEST(TrayModel, DisplayRowsCarryTheirIdsAndNames) {
  MenuInputs in;
  in.displays = {display("v1m2s3", "Dell (1)"), display("v1m2s3#2", "Dell (2)")};
  auto rows = build_model(in).rows[6].children;
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].tag, 30);
  // The tag depends on the order of the list and changes when screens come and go, so the id
  // travels in the value. The suffix "#2" keeps two otherwise equal ids apart.
  EXPECT_EQ(rows[0].value, "v1m2s3");
  EXPECT_EQ(rows[0].text, "Dell (1)");
  EXPECT_EQ(rows[1].tag, 31);
  EXPECT_EQ(rows[1].value, "v1m2s3#2");

  in.displays.clear();
  // Without screens the submenu row itself stays at index 6, only empty.
  EXPECT_TRUE(build_model(in).rows[6].children.empty());
}

// The stored string isn't checked against the known languages. An unknown one such as "klingon"
// passes through here, and the text table falls back to English when a text is looked up.
TEST(TrayModel, LanguageIsAnyStoredStringElseEnglish) {
  EXPECT_EQ(app_language({{"app_language", "french"}}), "french");
  EXPECT_EQ(app_language({{"app_language", "klingon"}}), "klingon");
  EXPECT_EQ(app_language({{"app_language", 3}}), "english");
  EXPECT_EQ(app_language({}), "english");
}

}  // namespace
}  // namespace zoplin::tray::menu
