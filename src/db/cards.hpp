// Card serving: picks the next card and marks it consumed in the same statement, so a card is
// handed out at most once until something makes it ready again. Every function runs on a
// connection whose Db lock the caller holds, and none fails: an error counts as no card.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/card_kind.hpp"
#include "db/sqlite.hpp"
#include "util/clock.hpp"
#include "util/json.hpp"

namespace zoplin::db::cards {

// One card as served, in the column order of the serving statements' RETURNING clause.
struct ServedCard {
  std::string id;
  std::string type;
  std::string deck_id;
  std::string front;
  std::string back;
  std::optional<std::string> source_url;
  std::optional<std::string> category;

  bool operator==(const ServedCard&) const = default;
};

// The record form (command results): the seven keys in field order, absent values as null.
ordered_json to_record(const ServedCard& card);
// The map form (event payloads): the same keys in ascending order.
json to_map(const ServedCard& card);

// The deck ids of `disabled_decks`. Only the text elements of a valid JSON array count; a missing
// row, null, another JSON type or text that is not JSON disables nothing. SQLite reads the value,
// so its reading of JSON decides.
std::vector<std::string> disabled_decks(Conn& conn);

// An SQL list of one numbered parameter per deck from ?first on, for `deck_id NOT IN …`; "()"
// for none. The decks are bound as values: a json_each subquery in the statement instead costs
// SQLite about a millisecond per statement over a year of cards.
std::string deck_list(int first, std::size_t count);
void bind_decks(Stmt& stmt, int first, const std::vector<std::string>& decks);

// The kinds news, vocab, concept minus those whose name an entry of `excluded` spells byte for
// byte (other entries exclude nothing), shuffled by a xorshift64 Fisher-Yates seeded with `seed`.
std::vector<CardKind> candidate_kinds(std::span<const std::string> excluded, std::uint64_t seed);
// The shuffle seed for an instant: its nanoseconds since the epoch with the lowest bit set, or a
// fixed odd constant before the epoch.
std::uint64_t shuffle_seed(util::SysTime now);

// Tries the non-excluded kinds in a fresh shuffled order; within a kind a due card comes first,
// then (for vocab and concept) a random card of a random deck, or the newest news card.
std::optional<ServedCard> serve_card(Conn& conn, std::span<const std::string> excluded,
                                     const util::Clock& clock = util::system_clock());

// The fallback: the earliest due card of any non-excluded kind, else an undated one drawn
// uniformly from the serving pool (db/serve_pool.hpp), over news, vocab and concept cards.
std::optional<ServedCard> serve_any(Conn& conn, std::span<const std::string> excluded,
                                    const util::Clock& clock = util::system_clock());

// The two per-kind steps of serve_card; `now` is RFC 3339 UTC text, `disabled` the decks of
// disabled_decks.
std::optional<ServedCard> consume_due_one(Conn& conn, CardKind kind, std::string_view now,
                                          const std::vector<std::string>& disabled);
std::optional<ServedCard> consume_one(Conn& conn, CardKind kind, std::string_view now,
                                      const std::vector<std::string>& disabled);

// Takes a card out of circulation for good.
Result<void> suppress_card(Conn& conn, std::string_view card_id);

}  // namespace zoplin::db::cards
