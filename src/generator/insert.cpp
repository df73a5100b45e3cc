// Generated batch insertion and the avoid list.
#include "generator/insert.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "generator/capitalize.hpp"
#include "generator/prompts.hpp"
#include "util/ids.hpp"
#include "util/time.hpp"

namespace zoplin::generator {
namespace {

struct Deck {
  std::string id;
  std::string name;
};

Deck deck_for(db::CardKind kind, const GenParams& params, const GenCard& card) {
  if (kind == db::CardKind::vocab) {
    return {fmt::format("gen_vocab_{}_{}", params.learning_language, params.learning_level),
            fmt::format("Vocab \u2014 {} \u00b7 {}", capitalize(params.learning_language),
                        capitalize(params.learning_level))};
  }
  if (card.domain)
    return {"gen_domain_" + *card.domain, std::string(prompts::domain_label(*card.domain))};
  return {"gen_domain_knowledge", "Domain Knowledge"};
}

}  // namespace

namespace {

Result<std::int64_t> insert_cards(db::Conn& conn, db::CardKind kind, const GenParams& params,
                                  const std::vector<GenCard>& cards, const util::Clock& clock) {
  std::string now = util::rfc3339_utc(clock.now());
  TRY_ASSIGN(db::Stmt deck_stmt,
             conn.prepare("INSERT OR IGNORE INTO decks (id, name, usecase, is_builtin, "
                          "created_at) VALUES (?1, ?2, ?3, 0, ?4)"));
  TRY_ASSIGN(db::Stmt known_stmt,
             conn.prepare("SELECT EXISTS (SELECT 1 FROM cards WHERE type = ?1 AND "
                          "lower(trim(front)) = lower(trim(?2)))"));
  // A plain one-row INSERT, with the duplicate test a statement of its own: an INSERT … SELECT
  // into a table with triggers first copies its rows into a temporary table, and counts as a
  // multi-row write, for which the foreign keys of every table pointing at cards are searched too.
  // Together that was most of a batch's time.
  TRY_ASSIGN(db::Stmt card_stmt,
             conn.prepare("INSERT INTO cards (id, type, deck_id, front, back, source_url, "
                          "srs_due, state, gen_source, created_at) VALUES (?1, ?2, ?3, ?4, ?5, "
                          "NULL, NULL, 'ready', 'openrouter', ?6)"));
  const std::string_view type = db::to_text(kind);
  std::vector<std::string> decks_made;
  std::int64_t inserted = 0;
  for (const GenCard& card : cards) {
    Deck deck = deck_for(kind, params, card);
    if (std::find(decks_made.begin(), decks_made.end(), deck.id) == decks_made.end()) {
      deck_stmt.reset();
      deck_stmt.bind(1, deck.id).bind(2, deck.name).bind(3, type).bind(4, now);
      TRY(deck_stmt.run());
      decks_made.push_back(deck.id);
    }
    // Drawn for every card, also one skipped as a duplicate.
    std::string id = fmt::format("gen-{}-{}", type, util::ids::next_buffer_id(clock));
    known_stmt.reset();
    known_stmt.bind(1, type).bind(2, card.front);
    TRY_ASSIGN(bool row, known_stmt.step());
    const bool known = row && known_stmt.int64(0) != 0;
    known_stmt.reset();
    if (known) continue;
    card_stmt.reset();
    card_stmt.bind(1, id)
        .bind(2, type)
        .bind(3, deck.id)
        .bind(4, card.front)
        .bind(5, card.back)
        .bind(6, now);
    TRY(card_stmt.run());
    ++inserted;
  }
  return inserted;
}

}  // namespace

Result<std::int64_t> insert_batch(db::Conn& conn, db::CardKind kind, const GenParams& params,
                                  const std::vector<GenCard>& cards, const util::Clock& clock) {
  // One commit for the batch instead of two for each card: each commit writes every page the
  // card touched (the table, its indexes, the serving pool) to the log again. The rows written
  // before a failing statement are committed all the same, as they would be one by one.
  TRY(conn.execute("SAVEPOINT insert_batch"));
  auto inserted = insert_cards(conn, kind, params, cards, clock);
  if (auto committed = conn.execute("RELEASE insert_batch"); !committed) {
    (void)conn.exec("ROLLBACK TO insert_batch; RELEASE insert_batch");
    return Err{committed.error()};
  }
  return inserted;
}

std::vector<std::string> existing_fronts(db::Conn& conn, db::CardKind kind) {
  return db::read_texts(conn,
                        "SELECT front FROM cards WHERE type = ?1 ORDER BY created_at DESC LIMIT 60",
                        db::to_text(kind));
}

}  // namespace zoplin::generator
