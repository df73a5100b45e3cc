// Starter decks: parsing the embedded documents and inserting them without touching existing rows.
#include "db/decks.hpp"

#include <charconv>

#include <fmt/format.h>

#include "settings/keys.hpp"
#include "util/json.hpp"
#include "util/log.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace zoplin::db::decks {
namespace {

// A JSON null counts as not a string and is an error, while an empty string is accepted.
Result<std::string> string_member(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string())
    return Err{fmt::format("starter deck: \"{}\" missing or not a string", key)};
  return it->get<std::string>();
}

Result<StarterCard> parse_card(const json& value, std::size_t position) {
  if (!value.is_object())
    return Err{fmt::format("starter deck: card {} is not an object", position)};
  StarterCard card;
  TRY_ASSIGN(card.front, string_member(value, "front"));
  TRY_ASSIGN(card.back, string_member(value, "back"));
  // An absent source_url and an explicit null both leave the field empty; any other non-string
  // value rejects the card.
  if (auto it = value.find("source_url"); it != value.end() && !it->is_null()) {
    if (!it->is_string())
      return Err{fmt::format("starter deck: card {} source_url is not a string", position)};
    card.source_url = it->get<std::string>();
  }
  return card;
}

}  // namespace

Result<StarterDeck> parse_deck(std::string_view document) {
  auto doc = util::jsonx::parse(document);
  if (!doc || !doc->is_object()) return Err{"starter deck: not a JSON object"};
  StarterDeck deck;
  TRY_ASSIGN(deck.slug, string_member(*doc, "slug"));
  TRY_ASSIGN(deck.name, string_member(*doc, "name"));
  TRY_ASSIGN(deck.usecase, string_member(*doc, "usecase"));
  auto cards = doc->find("cards");
  if (cards == doc->end() || !cards->is_array())
    return Err{"starter deck: \"cards\" is not an array"};
  // One bad card rejects the whole document. Its zero-based index appears in the errors raised by
  // parse_card itself.
  for (std::size_t i = 0; i < cards->size(); ++i) {
    TRY_ASSIGN(auto card, parse_card((*cards)[i], i));
    deck.cards.push_back(std::move(card));
  }
  return deck;
}

// The id depends only on slug and position, which is how a later start recognises a card it
// already inserted. Reordering a document's cards therefore gives existing ids to other texts, and
// those inserts are ignored. Position 12 ends in "-0012", position 10000 in "-10000".
std::string card_id(std::string_view slug, std::size_t position) {
  return fmt::format("{}-{:04}", slug, position);
}

std::optional<std::int64_t> parse_version(std::string_view stored) {
  std::string_view s = util::text::trim(stored);
  // from_chars takes a minus sign but not a plus sign.
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    // Without this check "+-5" would lose its plus sign and be read as -5.
    if (!s.empty() && s.front() == '-') return std::nullopt;
  }
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // from_chars stops at the first character that is not a digit, so "2x" yields 2 with `end` short
  // of the text's end and is refused. Empty text and values beyond 64 bits set `ec`.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

Result<void> seed_one(Conn& conn, std::string_view document, const util::Clock& clock) {
  // Parsing finishes before the first write, so an invalid document inserts nothing of its own.
  TRY_ASSIGN(StarterDeck deck, parse_deck(document));
  std::string now = util::rfc3339_utc(clock.now());
  // The deck row goes in first because cards.deck_id references it and foreign keys are enforced
  // on the connection that open_database prepares.
  TRY(
      conn.execute("INSERT OR IGNORE INTO decks (id, name, usecase, is_builtin, created_at) "
                   "VALUES (?1, ?2, ?3, 1, ?4)",
                   deck.slug, deck.name, deck.usecase, now));
  // A card already present keeps its text, state and due date. A new one is ready and undated, so
  // the insert trigger on cards also puts it in serve_pool.
  TRY_ASSIGN(Stmt insert,
             conn.prepare("INSERT OR IGNORE INTO cards (id, type, deck_id, front, back, "
                          "source_url, srs_due, state, gen_source, created_at) VALUES (?1, ?2, ?3, "
                          "?4, ?5, ?6, NULL, 'ready', 'starter', ?7)"));
  for (std::size_t i = 0; i < deck.cards.size(); ++i) {
    const StarterCard& card = deck.cards[i];
    // SQLite refuses new bindings on a statement that has been stepped and not reset.
    insert.reset();
    insert.bind(1, card_id(deck.slug, i))
        .bind(2, deck.usecase)
        .bind(3, deck.slug)
        .bind(4, card.front)
        .bind(5, card.back)
        .bind(6, card.source_url)
        .bind(7, now);
    // An error here leaves the earlier rows to the caller's transaction; open_database runs the
    // seeding inside one, together with the default settings.
    TRY(insert.run());
  }
  return ok();
}

Result<void> seed_starter_decks(Conn& conn, const util::Clock& clock) {
  auto stored =
      read_text(conn, "SELECT value FROM settings WHERE key = ?1", settings::keys::starter_version);
  std::optional<std::int64_t> version = stored ? parse_version(*stored) : std::nullopt;
  // A stored "1" or unreadable text triggers the upgrade, while "2" or a higher number skips it.
  // Cards are deleted before their decks because of the foreign key, and their review progress
  // goes with them.
  if (!version || *version < kStarterVersion) {
    // Failures here are not reported: seeding still runs, and a version that did not stick makes
    // the next start upgrade again.
    (void)conn.execute(
        "DELETE FROM cards WHERE deck_id IN "
        "('starter_aiml_concepts','starter_basic_vocab')");
    (void)conn.execute(
        "DELETE FROM decks WHERE id IN "
        "('starter_aiml_concepts','starter_basic_vocab')");
    (void)conn.execute(
        "INSERT INTO settings (key, value) VALUES (?2, ?1) "
        "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
        std::to_string(kStarterVersion), settings::keys::starter_version);
    util::log::info("seed", "starter decks upgraded to v2 (english)");
  }
  // Runs at every start, upgrade or not, so a starter row that has been deleted comes back. The
  // first document that fails ends the seeding.
  for (std::string_view document : starter_documents()) TRY(seed_one(conn, document, clock));
  return ok();
}

}  // namespace zoplin::db::decks
