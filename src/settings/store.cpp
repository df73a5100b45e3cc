// Settings map, page writes, agent sources and the kind switches.
#include "settings/store.hpp"

#include <algorithm>
#include <array>

#include "settings/keys.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace zoplin::settings {
namespace {

// Works on the settings rows through a connection the caller has locked. Page writes go through
// set, which admits only the keys of this list and changes only rows that exist; set_mode_for_type
// skips the list and drops its result. Readers fall back instead of failing: a source counts as
// enabled, and a kind as switched on, unless readable JSON says otherwise.
constexpr std::array<std::string_view, 18> kUserSettable{
    keys::trigger_delay_sec,   keys::blocked_alerts_enabled,
    keys::disabled_decks,      keys::overlay_position,
    keys::overlay_display,     keys::launch_at_login,
    keys::auto_update_enabled, keys::theme,
    keys::app_language,        keys::domain_enabled,
    keys::lang_enabled,        keys::domain_topics,
    keys::domain_levels,       keys::learning_language,
    keys::learning_level,      keys::news_enabled,
    keys::news_categories,     keys::enabled_sources,
};

struct Switch {
  std::string_view key;
  db::CardKind kind;
};
// Ties each switch setting to its card kind, for lookups in both directions. disabled_card_types
// walks it from the top, so the order here is the order of the list it returns.
constexpr std::array<Switch, 3> kSwitches{{
    {keys::domain_enabled, db::CardKind::domain},
    {keys::news_enabled, db::CardKind::news},
    {keys::lang_enabled, db::CardKind::vocab},
}};

}  // namespace

SettingsMap get_all(db::Conn& conn) {
  SettingsMap map;
  auto stmt = conn.prepare("SELECT key, value FROM settings");
  if (!stmt) return map;
  for (;;) {
    auto row = stmt->step();
    // A failed step ends the loop just as the last row does; the map then holds the rows read so
    // far.
    if (!row || !*row) break;
    auto key = stmt->text(0);
    auto value = stmt->text(1);
    if (!key || !value) continue;
    auto parsed = util::jsonx::parse(*value);
    // The text true becomes a JSON boolean, while a bare word such as bottom_right does not parse
    // and is kept as a JSON string.
    map[*key] = parsed ? std::move(*parsed) : json(*value);
  }
  return map;
}

bool user_settable(std::string_view key) {
  return std::find(kUserSettable.begin(), kUserSettable.end(), key) != kUserSettable.end();
}

Result<void> set(db::Conn& conn, std::string_view key, const json& value) {
  if (!user_settable(key)) return Err{"unknown or protected setting key: " + std::string(key)};
  TRY(conn.execute("UPDATE settings SET value = ?1 WHERE key = ?2", util::jsonx::dump(value), key));
  // An UPDATE that matches no row still succeeds, so the count of changed rows tells a stored
  // value from a missing row. It must be read before another statement runs on this connection.
  if (conn.changes() == 0) return Err{"setting has no row: " + std::string(key)};
  return ok();
}

bool source_enabled(db::Conn& conn, std::string_view source) {
  auto raw =
      db::read_text(conn, "SELECT value FROM settings WHERE key = ?1", keys::enabled_sources);
  if (!raw) return true;
  auto parsed = util::jsonx::parse(*raw);
  if (!parsed || !parsed->is_array()) return true;
  bool found = false;
  for (const auto& item : *parsed) {
    // One item that is not a string makes the whole list malformed, even after a match: ["a", 1]
    // enables every source. An empty array is well formed and enables none.
    if (!item.is_string()) return true;
    if (item.get_ref<const std::string&>() == source) found = true;
  }
  return found;
}

std::string_view switch_key_for(db::CardKind kind) {
  for (const auto& s : kSwitches)
    if (s.kind == kind) return s.key;
  return {};  // not reached: every kind has a switch
}

void set_mode_for_type(db::Conn& conn, db::CardKind kind, bool on) {
  (void)conn.execute("UPDATE settings SET value = ?1 WHERE key = ?2", on ? "true" : "false",
                     switch_key_for(kind));
}

std::vector<std::string> disabled_card_types(db::Conn& conn) {
  SettingsMap map = get_all(conn);
  std::vector<std::string> off;
  for (const auto& s : kSwitches) {
    auto it = map.find(std::string(s.key));
    // The type is tested before get<bool>, which throws on a value of another type. The string
    // "false" therefore leaves its kind on.
    if (it != map.end() && it->second.is_boolean() && !it->second.get<bool>())
      off.emplace_back(db::to_text(s.kind));
  }
  return off;
}

}  // namespace zoplin::settings
