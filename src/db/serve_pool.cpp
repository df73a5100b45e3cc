// The uniform draw from the pool: a bucket weighted by its size, then a slot within it.
#include "db/serve_pool.hpp"

#include <fmt/format.h>

#include "db/cards.hpp"

namespace zoplin::db::serve_pool {
namespace {

struct Bucket {
  std::string type;
  std::string deck_id;
  std::int64_t n = 0;
};

Result<std::vector<Bucket>> buckets(Conn& conn, std::span<const std::string> types,
                                    const std::vector<std::string>& disabled) {
  TRY_ASSIGN(Stmt stmt,
             conn.prepare(fmt::format(
                 "SELECT type, deck_id, n FROM serve_pool_sizes WHERE type IN {} AND deck_id NOT "
                 "IN {}",
                 cards::deck_list(1, types.size()),
                 cards::deck_list(1 + static_cast<int>(types.size()), disabled.size()))));
  int index = 1;
  for (const auto& type : types) stmt.bind(index++, type);
  cards::bind_decks(stmt, index, disabled);
  std::vector<Bucket> out;
  for (;;) {
    TRY_ASSIGN(bool row, stmt.step());
    if (!row) return out;
    out.push_back({stmt.as_text(0).value_or(""), stmt.as_text(1).value_or(""), stmt.int64(2)});
  }
}

}  // namespace

Result<std::optional<std::int64_t>> draw(Conn& conn, std::span<const std::string> types,
                                         const std::vector<std::string>& disabled) {
  TRY_ASSIGN(auto sizes, buckets(conn, types, disabled));
  std::int64_t total = 0;
  for (const auto& b : sizes) total += b.n;
  if (total <= 0) return std::optional<std::int64_t>();

  // SQLite's RANDOM() as elsewhere in serving; the modulo's bias is below total / 2^63.
  TRY_ASSIGN(Stmt roll, conn.query("SELECT (RANDOM() & 9223372036854775807) % ?1", total));
  TRY_ASSIGN(bool rolled, roll.step());
  if (!rolled) return Err{"serve pool: no draw"};
  std::int64_t x = roll.int64(0);
  const Bucket* bucket = nullptr;
  for (const auto& b : sizes) {
    if (x < b.n) {
      bucket = &b;
      break;
    }
    x -= b.n;
  }
  if (bucket == nullptr) return Err{"serve pool: draw out of range"};

  // The card is checked against the pool row, so a slot out of step with the cards never serves
  // a card that is no longer ready and undated. CROSS JOIN keeps the pool outermost: without
  // statistics SQLite would rather walk the deck's ready cards in idx_cards_deck.
  TRY_ASSIGN(Stmt card,
             conn.query("SELECT cards.rowid FROM serve_pool CROSS JOIN cards ON cards.id = "
                        "serve_pool.card_id WHERE serve_pool.type = ?1 AND serve_pool.deck_id = ?2 "
                        "AND serve_pool.slot = ?3 AND cards.type = ?1 AND cards.deck_id = ?2 AND "
                        "cards.state = 'ready' AND cards.srs_due IS NULL LIMIT 1",
                        bucket->type, bucket->deck_id, x + 1));
  TRY_ASSIGN(bool found, card.step());
  if (!found) return Err{"serve pool: slot out of step"};
  return std::optional(card.int64(0));
}

}  // namespace zoplin::db::serve_pool
