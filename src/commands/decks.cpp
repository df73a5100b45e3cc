// get_decks, set_deck_enabled and the switched-off list.
#include "commands/decks.hpp"

#include <algorithm>

#include "commands/dispatcher.hpp"
#include "db/db.hpp"
#include "settings/keys.hpp"
#include "settings/store.hpp"

namespace zoplin::commands {

// Lists the decks for a page and switches single decks on and off. The switch is not kept on the
// deck's row but as a JSON array of switched-off ids in the settings table. Listing marks each
// deck by looking it up there; switching reads the array, edits it and writes it back whole. A
// deck missing from the array is enabled, so a new deck starts switched on.
void to_json(ordered_json& out, const DeckInfo& deck) {
  out = ordered_json{
      {"id", deck.id}, {"name", deck.name}, {"usecase", deck.usecase}, {"enabled", deck.enabled}};
}

Result<SetDeckEnabledArgs> SetDeckEnabledArgs::read(const ArgReader& r) {
  TRY_ASSIGN(std::string deck_id, r.text("deckId"));
  TRY_ASSIGN(bool enabled, r.boolean("enabled"));
  return SetDeckEnabledArgs{std::move(deck_id), enabled};
}

// Uses the caller's connection, so the read happens under the lock the caller already holds. A
// missing or unreadable setting gives an empty list, which means every deck is on.
std::vector<std::string> read_disabled_decks(db::Conn& conn) {
  auto text = db::read_text(conn, "SELECT value FROM settings WHERE key = 'disabled_decks'");
  if (!text) return {};
  auto parsed = util::jsonx::parse(*text);
  if (!parsed || !parsed->is_array()) return {};
  std::vector<std::string> ids;
  for (const auto& item : *parsed) {
    // One item that is not a string voids the whole list: ["a", 3] gives nothing, not a alone.
    if (!item.is_string()) return {};
    ids.push_back(item.get<std::string>());
  }
  return ids;
}

std::vector<DeckInfo> get_decks(App& app) {
  auto conn = app.db().conn();
  auto off = read_disabled_decks(*conn);
  std::vector<DeckInfo> decks;
  auto stmt = conn->prepare(
      "SELECT id, name, usecase FROM decks WHERE id NOT LIKE 'stub_%' ORDER BY usecase, name");
  if (!stmt) return decks;
  for (;;) {
    auto row = stmt->step();
    // A read error ends the loop just as the last row does, and the decks read so far are
    // returned.
    if (!row || !*row) break;
    auto id = stmt->text(0);
    auto name = stmt->text(1);
    auto usecase = stmt->text(2);
    if (!id || !name || !usecase) continue;
    // Looked up before the id is moved into the result below.
    bool enabled = std::find(off.begin(), off.end(), *id) == off.end();
    decks.push_back({std::move(*id), std::move(*name), std::move(*usecase), enabled});
  }
  return decks;
}

Result<void> set_deck_enabled(App& app, const std::string& deck_id, bool enabled) {
  auto conn = app.db().conn();
  // Reading and writing under one hold of the lock keeps another change from being lost in
  // between. From ["a","b"], enabling a stores ["b"]; disabling b again adds no duplicate.
  auto ids = read_disabled_decks(*conn);
  if (enabled)
    std::erase(ids, deck_id);
  else if (std::find(ids.begin(), ids.end(), deck_id) == ids.end())
    ids.push_back(deck_id);
  return settings::set(*conn, settings::keys::disabled_decks, json(ids));
}

void register_deck_commands(Dispatcher& d) {
  d.on_main<NoArgs>("get_decks",
                    [](App& app, const NoArgs&) { return Answer(ordered_json(get_decks(app))); });
  d.on_main<SetDeckEnabledArgs>("set_deck_enabled",
                                [](App& app, const SetDeckEnabledArgs& a) -> Answer {
                                  TRY(set_deck_enabled(app, a.deck_id, a.enabled));
                                  return ordered_json(nullptr);
                                });
}

}  // namespace zoplin::commands
