// The withdrawal table and the starter-deck switch.
#include "settings/language_sync.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "db/card_kind.hpp"
#include "settings/keys.hpp"
#include "settings/store.hpp"
#include "util/json.hpp"

namespace zoplin::settings {
namespace {

// The starter decks that follow the interface language, in the order they are added.
constexpr std::array<std::string_view, 2> kStarterDecks{"starter_aiml_concepts",
                                                        "starter_basic_vocab"};

// One row of the lookup from a changed setting to the card kinds it shaped. The key is a view, so
// it must refer to text that outlives the table, as the literals here do.
struct Withdrawal {
  std::string_view key;
  std::vector<db::CardKind> kinds;
};

// The table is created on the first call and lives until the program ends, so the returned
// reference stays valid. A setting that shapes generated cards needs a row here, or changing it
// withdraws nothing.
const std::array<Withdrawal, 6>& withdrawals() {
  static const std::array<Withdrawal, 6> table{{
      {"app_language", {db::CardKind::domain, db::CardKind::news, db::CardKind::vocab}},
      {"domain_topics", {db::CardKind::domain}},
      {"domain_levels", {db::CardKind::domain}},
      {"learning_level", {db::CardKind::vocab}},
      {"learning_language", {db::CardKind::vocab}},
      {"news_categories", {db::CardKind::news}},
  }};
  return table;
}

}  // namespace

void purge_language_mismatched(db::Conn& conn, std::string_view key) {
  const auto& table = withdrawals();
  auto it = std::find_if(table.begin(), table.end(), [&](const auto& w) { return w.key == key; });
  // An unlisted key ends here, before any card or deck is touched.
  if (it == table.end()) return;
  // Each kind gets its own statement with its result dropped, so a failure for one kind does not
  // stop the next.
  for (db::CardKind kind : it->kinds)
    (void)conn.execute(
        "UPDATE cards SET state = 'suppressed' WHERE type = ?1 AND gen_source = 'openrouter' AND "
        "state = 'ready'",
        db::to_text(kind));
  // Comes after the card updates and depends on the new language being stored already, because the
  // sync takes no language argument.
  if (key == "app_language") sync_starter_decks_for_language(conn);
}

void sync_starter_decks_for_language(db::Conn& conn) {
  SettingsMap map = get_all(conn);
  // This value stands when the map has no string for the language, which leads to the branch that
  // enables the starter decks.
  std::string language = "english";
  if (auto it = map.find("app_language"); it != map.end() && it->second.is_string())
    language = it->second.get<std::string>();

  // Starting from the stored list preserves the other disabled decks; entries that are not strings
  // vanish when it is written back.
  std::vector<std::string> decks;
  if (auto it = map.find("disabled_decks"); it != map.end() && it->second.is_array())
    for (const auto& item : it->second)
      if (item.is_string()) decks.push_back(item.get<std::string>());

  auto holds = [&](std::string_view id) {
    return std::find(decks.begin(), decks.end(), id) != decks.end();
  };
  // Any text other than exactly "english" disables the decks. Repeating the call adds no
  // duplicates, since ids already held are skipped.
  if (language != "english") {
    for (std::string_view id : kStarterDecks)
      if (!holds(id)) decks.emplace_back(id);
  } else {
    std::erase_if(decks, [](const std::string& id) {
      return std::find(kStarterDecks.begin(), kStarterDecks.end(), id) != kStarterDecks.end();
    });
  }
  (void)conn.execute("UPDATE settings SET value = ?1 WHERE key = ?2",
                     util::jsonx::dump(json(decks)), keys::disabled_decks);
}

}  // namespace zoplin::settings
