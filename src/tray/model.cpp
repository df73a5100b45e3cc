// Building the rows of the tray menu.
#include "tray/model.hpp"

#include <array>

#include <fmt/format.h>

#include "context/instance.hpp"
#include "db/db.hpp"
#include "settings/keys.hpp"
#include "settings/read.hpp"
#include "tray/dnd.hpp"
#include "tray/tags.hpp"
#include "tray/texts.hpp"

namespace zoplin::tray::menu {
namespace {

using platform::TrayRow;
using platform::TrayRowKind;

// Turns the stored settings and the display list into the rows of the tray menu. read_inputs
// gathers the values first, and build_model then works from them without going to the store or the
// screens. Small tables of text key, tag and setting value describe the do-not-disturb and corner
// rows; position_value reads the corner table the other way, from tag to stored value. The
// controller recognises a choice by its tag, so tables and tag ranges must agree.
struct Keyed {
  const char* key;
  std::int64_t tag;
  const char* value;
};

// These rows are matched by tag alone, so their value stays empty.
constexpr std::array<Keyed, 4> kDndRows = {{{"dnd15", tags::dnd_15, ""},
                                            {"dnd60", tags::dnd_60, ""},
                                            {"dndtom", tags::dnd_tomorrow, ""},
                                            {"dndoff", tags::dnd_off, ""}}};
// The tags must fill the range position_first to position_last, which the controller walks to find
// and set the corner mark. The values are the exact texts stored in overlay_position.
constexpr std::array<Keyed, 4> kPositionRows = {{{"pos_br", 20, "bottom_right"},
                                                 {"pos_bl", 21, "bottom_left"},
                                                 {"pos_tr", 22, "top_right"},
                                                 {"pos_tl", 23, "top_left"}}};
// Text keys in switch index order; a new order here also needs changing in `states` and in the
// controller's kSwitchSettings.
constexpr std::array<const char*, 3> kSwitchKeys = {"domain", "news", "lang"};

TrayRow row(TrayRowKind kind, std::string text) {
  TrayRow r;
  r.kind = kind;
  r.text = std::move(text);
  return r;
}

TrayRow separator() { return row(TrayRowKind::separator, ""); }

// The defaults suit plain commands such as Quit; rows of a group where one is marked pass `on` and
// `radio`.
TrayRow action(std::string text, std::int64_t tag, bool on = false, bool radio = false) {
  TrayRow r = row(TrayRowKind::action, std::move(text));
  r.tag = tag;
  r.on = on;
  r.radio = radio;
  return r;
}

// The index, not a tag, identifies the switch, and the controller's toggle_switch takes the same
// numbering.
TrayRow toggle(std::string text, std::size_t index, bool on) {
  TrayRow r = row(TrayRowKind::toggle, std::move(text));
  r.switch_index = index;
  r.on = on;
  return r;
}

TrayRow submenu(std::string text, std::vector<TrayRow> children) {
  TrayRow r = row(TrayRowKind::submenu, std::move(text));
  r.children = std::move(children);
  return r;
}

// The controller's display_tag tests for the same three texts. Both must agree, or the mark drawn
// at build differs from the one set later.
bool follows_primary(const std::string& display) {
  return display.empty() || display == "main" || display == "auto";
}

std::vector<TrayRow> display_rows(const MenuInputs& in) {
  std::vector<TrayRow> rows;
  rows.reserve(in.displays.size());
  const bool primary = follows_primary(in.display);
  for (std::size_t i = 0; i < in.displays.size(); ++i) {
    const auto& d = in.displays[i];
    // With "1" as the primary display and "2" beside it, "auto" marks the first row and "2" the
    // second. The id of a display no longer present marks none.
    bool on = primary ? d.is_primary : d.id == in.display;
    auto r = action(d.name, tags::display_first + static_cast<std::int64_t>(i), on, true);
    // The tag holds only the row's position, so the id travels along for on_action to store.
    r.value = d.id;
    rows.push_back(std::move(r));
  }
  return rows;
}

}  // namespace

std::string app_language(const settings::SettingsMap& map) {
  auto it = map.find(settings::keys::app_language);
  // The type check comes first because get<std::string> throws on any other JSON type.
  if (it == map.end() || !it->second.is_string()) return "english";
  return it->second.get<std::string>();
}

Modes current_modes(App& app) {
  auto conn = app.db().conn();
  return modes_from(settings::get_all(*conn));
}

MenuInputs read_inputs(App& app, const Modes& modes) {
  MenuInputs in;
  in.modes = modes;
  {
    auto conn = app.db().conn();
    // The lock ends with this block, as current_dnd_tag below takes it itself and must not be
    // called while it is held.
    in.language = app_language(settings::get_all(*conn));
  }
  // Otherwise dev_port stays unset, and build_model leaves out both the information row and its
  // separator.
  if (context::instance::is_dev()) in.dev_port = context::instance::daemon_port();
  in.dnd_tag = current_dnd_tag(app);
  {
    auto conn = app.db().conn();
    in.position = settings::overlay_position(*conn);
    in.display = settings::overlay_display(*conn);
  }
  // Asked for after the last hold of the lock has ended, so listing the screens keeps no other
  // user of the database waiting.
  in.displays = overlay::list_displays_main_thread(app);
  return in;
}

platform::TrayMenuModel build_model(const MenuInputs& in) {
  auto t = [&](const char* key) { return std::string(tr(in.language, key)); };
  platform::TrayMenuModel m;
  auto& rows = m.rows;
  if (in.dev_port) {
    rows.push_back(row(TrayRowKind::info, fmt::format("Zoplin Dev \u00b7 port {}", *in.dev_port)));
    rows.push_back(separator());
  }
  // Paired with kSwitchKeys by index, so both need the same order and length.
  const bool states[] = {in.modes.domain, in.modes.news, in.modes.lang};
  for (std::size_t i = 0; i < kSwitchKeys.size(); ++i)
    rows.push_back(toggle(t(kSwitchKeys[i]), i, states[i]));
  rows.push_back(separator());

  std::vector<TrayRow> dnd;
  dnd.reserve(kDndRows.size());
  // The tag comparison picks the mark: with dnd_tag 11 only the dnd60 row is on.
  for (const auto& r : kDndRows) dnd.push_back(action(t(r.key), r.tag, r.tag == in.dnd_tag, true));
  rows.push_back(submenu(t("dnd"), std::move(dnd)));
  std::vector<TrayRow> corners;
  corners.reserve(kPositionRows.size());
  // The comparison is exact, so an empty or unknown corner text leaves every row unmarked.
  for (const auto& r : kPositionRows)
    corners.push_back(action(t(r.key), r.tag, in.position == r.value, true));
  rows.push_back(submenu(t("position"), std::move(corners)));
  // The submenu is added even when no display was listed, and then has no children.
  rows.push_back(submenu(t("display"), display_rows(in)));

  rows.push_back(separator());
  rows.push_back(action(t("stats"), tags::stats));
  rows.push_back(action(t("settings"), tags::settings));
  rows.push_back(separator());
  rows.push_back(action(t("quit"), tags::quit));
  return m;
}

// The controller uses this both to store a chosen corner and, in build, to find the tag of the
// stored one.
std::string position_value(std::int64_t tag) {
  for (const auto& r : kPositionRows)
    if (r.tag == tag) return r.value;
  return {};
}

}  // namespace zoplin::tray::menu
