// Inserting decks and cards for tests of the card store, with only the columns a test cares about.
#pragma once

#include <optional>
#include <string>

#include "db/sqlite.hpp"

namespace zoplin::test {

struct CardRow {
  std::string id;
  std::string type = "vocab";
  std::string deck_id;
  std::string state = "ready";
  std::optional<std::string> srs_due = std::nullopt;
  std::string gen_source = "openrouter";
  std::string created_at = "2026-01-01T00:00:00+00:00";
  std::optional<std::string> batch_date = std::nullopt;
};

// Inserts a deck of the given kind; throws on a failed statement.
void add_deck(db::Conn& conn, const std::string& id, const std::string& usecase);
// The serving tests' decks: vocab "v1" and "v2", concept "c1", news "n1".
void add_serving_decks(db::Conn& conn);
// Inserts a card whose front and back are "front <id>" and "back <id>"; throws on failure.
void add_card(db::Conn& conn, const CardRow& row);
// The state of a card, or "missing".
std::string card_state(db::Conn& conn, const std::string& id);
// Stores `raw` as the text of disabled_decks, or removes its row for nothing; throws on failure.
void store_disabled_decks(db::Conn& conn, const std::optional<std::string>& raw);

}  // namespace zoplin::test
