// Card and deck rows for tests.
#include "support/card_rows.hpp"

#include <stdexcept>

namespace zoplin::test {

// Writes rows straight through SQL and turns a failed statement into an exception, so a broken
// set-up ends the test instead of surfacing later as a puzzling result.
void add_deck(db::Conn& conn, const std::string& id, const std::string& usecase) {
  auto r = conn.execute(
      "INSERT INTO decks (id, name, usecase, created_at) VALUES (?1, ?1, ?2, "
      "'2026-01-01T00:00:00+00:00')",
      id, usecase);
  if (!r) throw std::runtime_error(r.error());
}

void add_serving_decks(db::Conn& conn) {
  add_deck(conn, "v1", "vocab");
  add_deck(conn, "v2", "vocab");
  add_deck(conn, "c1", "concept");
  add_deck(conn, "n1", "news");
}

// The id is bound once and used three times: id "a" gives the front "front a" and the back "back
// a".
void add_card(db::Conn& conn, const CardRow& row) {
  auto r = conn.execute(
      "INSERT INTO cards (id, type, deck_id, front, back, state, srs_due, gen_source, created_at, "
      "batch_date) VALUES (?1, ?2, ?3, 'front ' || ?1, 'back ' || ?1, ?4, ?5, ?6, ?7, ?8)",
      row.id, row.type, row.deck_id, row.state, row.srs_due, row.gen_source, row.created_at,
      row.batch_date);
  if (!r) throw std::runtime_error(r.error());
}

std::string card_state(db::Conn& conn, const std::string& id) {
  return db::read_text(conn, "SELECT state FROM cards WHERE id = ?1", id).value_or("missing");
}

// The text is stored unchecked, so a test can plant malformed JSON. Removing a row that is already
// absent also succeeds.
void store_disabled_decks(db::Conn& conn, const std::optional<std::string>& raw) {
  auto r =
      raw ? conn.execute(
                "INSERT OR REPLACE INTO settings (key, value) VALUES ('disabled_decks', ?1)", *raw)
          : conn.execute("DELETE FROM settings WHERE key = 'disabled_decks'");
  if (!r) throw std::runtime_error(r.error());
}

}  // namespace zoplin::test
