// The serving statements and the kind shuffle.
#include "db/cards.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

#include "db/serve_pool.hpp"
#include "util/time.hpp"

namespace zoplin::db::cards {
namespace {

constexpr std::array<CardKind, 3> kBaseOrder{CardKind::news, CardKind::vocab, CardKind::domain};

// The rowid that `sql` selects (NULL for none), with `params` bound to ?1, ?2, … in order.
Result<std::optional<std::int64_t>> pick(Conn& conn, const std::string& sql,
                                         const std::vector<std::string>& params) {
  TRY_ASSIGN(Stmt stmt, conn.prepare(sql));
  bind_decks(stmt, 1, params);
  TRY_ASSIGN(bool row, stmt.step());
  if (!row || stmt.is_null(0)) return std::optional<std::int64_t>();
  return std::optional(stmt.int64(0));
}

// Consumes the card of `rowid` if it is still ready, then reads it: two statements under the
// caller's lock, since with the serving pool's triggers an UPDATE … RETURNING costs SQLite half a
// millisecond more than the update and a read by rowid.
std::optional<ServedCard> consume(Conn& conn, std::int64_t rowid) {
  if (!conn.execute("UPDATE cards SET state = 'consumed' WHERE rowid = ?1 AND state = 'ready'",
                    rowid) ||
      conn.changes() != 1)
    return std::nullopt;
  auto stmt = conn.query(
      "SELECT id, type, deck_id, front, back, source_url, category FROM cards WHERE rowid = ?1",
      rowid);
  if (!stmt) return std::nullopt;
  auto row = stmt->step();
  if (!row || !*row) return std::nullopt;
  return ServedCard{
      stmt->as_text(0).value_or(""),
      stmt->as_text(1).value_or(""),
      stmt->as_text(2).value_or(""),
      stmt->as_text(3).value_or(""),
      stmt->as_text(4).value_or(""),
      stmt->as_text(5),
      stmt->as_text(6),
  };
}

// Picks a card with `sql` and consumes it by rowid: two statements under the one lock, since as a
// subquery of the update the pick costs SQLite milliseconds over a year of cards, on its own a few
// tens of microseconds.
std::optional<ServedCard> run_serve(Conn& conn, const std::string& sql,
                                    const std::vector<std::string>& params) {
  auto rowid = pick(conn, sql, params);
  if (!rowid || !*rowid) return std::nullopt;
  return consume(conn, **rowid);
}

// The parameters followed by the disabled decks.
std::vector<std::string> with_decks(std::vector<std::string> params,
                                    const std::vector<std::string>& disabled) {
  params.insert(params.end(), disabled.begin(), disabled.end());
  return params;
}

// The base order minus the kinds named (byte for byte) in `excluded`.
std::vector<CardKind> kinds_not_excluded(std::span<const std::string> excluded) {
  std::vector<CardKind> kinds;
  for (CardKind kind : kBaseOrder)
    if (std::find(excluded.begin(), excluded.end(), to_text(kind)) == excluded.end())
      kinds.push_back(kind);
  return kinds;
}

std::uint64_t xorshift(std::uint64_t x) {
  x ^= x << 13;
  x ^= x >> 7;
  x ^= x << 17;
  return x;
}

// One builder for both forms; the JSON type decides the key order.
template <class J>
J to_object(const ServedCard& card) {
  auto optional = [](const std::optional<std::string>& v) { return v ? J(*v) : J(nullptr); };
  J j;
  j["id"] = card.id;
  j["type"] = card.type;
  j["deck_id"] = card.deck_id;
  j["front"] = card.front;
  j["back"] = card.back;
  j["source_url"] = optional(card.source_url);
  j["category"] = optional(card.category);
  return j;
}

}  // namespace

std::vector<std::string> disabled_decks(Conn& conn) {
  return read_texts(conn,
                    "SELECT value FROM json_each((SELECT CASE WHEN json_valid(value) AND "
                    "json_type(value) = 'array' THEN value ELSE '[]' END FROM settings "
                    "WHERE key = 'disabled_decks')) WHERE type = 'text'");
}

std::string deck_list(int first, std::size_t count) {
  std::string list = "(";
  for (std::size_t i = 0; i < count; ++i)
    list += fmt::format("{}?{}", i == 0 ? "" : ", ", first + static_cast<int>(i));
  return list + ")";
}

void bind_decks(Stmt& stmt, int first, const std::vector<std::string>& decks) {
  for (const auto& deck : decks) stmt.bind(first++, deck);
}

namespace {

// A deck among the enabled decks holding a servable card of the kind, drawn at random.
std::optional<std::string> draw_deck(Conn& conn, CardKind kind, std::string_view now,
                                     const std::vector<std::string>& disabled) {
  const std::string sql = fmt::format(
      "SELECT d.id FROM decks d WHERE d.id NOT IN {} AND EXISTS ( SELECT 1 FROM cards c WHERE "
      "c.type = ?1 AND c.state = 'ready' AND c.deck_id = d.id AND (c.srs_due IS NULL OR "
      "c.srs_due <= ?2) ) ORDER BY RANDOM() LIMIT 1",
      deck_list(3, disabled.size()));
  auto stmt = conn.query(sql, to_text(kind), now);
  if (!stmt) return std::nullopt;
  bind_decks(*stmt, 3, disabled);
  auto row = stmt->step();
  if (!row || !*row) return std::nullopt;
  return stmt->as_text(0);
}

}  // namespace

ordered_json to_record(const ServedCard& card) { return to_object<ordered_json>(card); }

json to_map(const ServedCard& card) { return to_object<json>(card); }

std::uint64_t shuffle_seed(util::SysTime now) {
  if (now.time_since_epoch().count() < 0) return 0x9E3779B97F4A7C15ULL;
  return util::unix_nanos(now) | 1ULL;
}

std::vector<CardKind> candidate_kinds(std::span<const std::string> excluded, std::uint64_t seed) {
  auto kinds = kinds_not_excluded(excluded);
  std::uint64_t x = seed;
  for (std::size_t i = kinds.size(); i-- > 1;) {
    x = xorshift(x);
    std::swap(kinds[i], kinds[x % (i + 1)]);
  }
  return kinds;
}

// The statements pick a rowid, which every index of cards holds, so a pick reads index entries
// only; the update then finds its one row by rowid.
std::optional<ServedCard> consume_due_one(Conn& conn, CardKind kind, std::string_view now,
                                          const std::vector<std::string>& disabled) {
  std::string sql = fmt::format(
      "SELECT ( SELECT rowid FROM cards WHERE type = ?1 "
      "AND state = 'ready' AND srs_due IS NOT NULL AND srs_due <= ?2 AND deck_id NOT IN {} "
      "ORDER BY srs_due ASC LIMIT 1 )",
      deck_list(3, disabled.size()));
  return run_serve(conn, sql, with_decks({std::string(to_text(kind)), std::string(now)}, disabled));
}

std::optional<ServedCard> consume_one(Conn& conn, CardKind kind, std::string_view now,
                                      const std::vector<std::string>& disabled) {
  const std::string decks = deck_list(3, disabled.size());
  std::string servable = fmt::format(
      "type = ?1 AND state = 'ready' AND (srs_due IS NULL OR srs_due <= ?2) AND deck_id NOT IN {}",
      decks);
  std::string sql;
  if (kind == CardKind::news) {
    // Due first by date, then the undated newest first: two ordered ranges of idx_cards_due.
    sql = fmt::format(
        "SELECT COALESCE(( SELECT rowid FROM cards "
        "WHERE {0} AND srs_due IS NOT NULL ORDER BY srs_due ASC, created_at DESC LIMIT 1 ), ( "
        "SELECT rowid FROM cards WHERE {0} AND srs_due IS NULL ORDER BY created_at DESC LIMIT 1 "
        "))",
        servable);
  } else {
    // A deck drawn among the decks holding a servable card, each probed in idx_cards_deck, then
    // the card within that deck.
    auto deck = draw_deck(conn, kind, now, disabled);
    if (!deck) return std::nullopt;
    sql = fmt::format(
        "SELECT ( SELECT rowid FROM cards WHERE type "
        "= ?1 AND state = 'ready' AND (srs_due IS NULL OR srs_due <= ?2) AND deck_id = ?3 AND "
        "deck_id NOT IN {0} ORDER BY (CASE WHEN srs_due IS NOT NULL THEN 0 ELSE 1 END), srs_due "
        "ASC, RANDOM() LIMIT 1 )",
        deck_list(4, disabled.size()));
    return run_serve(conn, sql,
                     with_decks({std::string(to_text(kind)), std::string(now), *deck}, disabled));
  }
  return run_serve(conn, sql, with_decks({std::string(to_text(kind)), std::string(now)}, disabled));
}

std::optional<ServedCard> serve_card(Conn& conn, std::span<const std::string> excluded,
                                     const util::Clock& clock) {
  util::SysTime t = clock.now();
  auto kinds = candidate_kinds(excluded, shuffle_seed(t));
  if (kinds.empty()) return std::nullopt;
  std::string now = util::rfc3339_utc(t);
  const auto disabled = disabled_decks(conn);
  for (CardKind kind : kinds) {
    if (kind != CardKind::news)
      if (auto card = consume_due_one(conn, kind, now, disabled)) return card;
    if (auto card = consume_one(conn, kind, now, disabled)) return card;
  }
  return std::nullopt;
}

std::optional<ServedCard> serve_any(Conn& conn, std::span<const std::string> excluded,
                                    const util::Clock& clock) {
  // The kinds are named positively ("type IN …" rather than "type NOT IN excluded") so the
  // statements can search their indexes by kind instead of scanning the whole table; for cards of
  // the three kinds the choice is the same.
  auto kinds = kinds_not_excluded(excluded);
  if (kinds.empty()) return std::nullopt;
  std::vector<std::string> params{util::rfc3339_utc(clock.now())};
  for (CardKind kind : kinds) params.emplace_back(to_text(kind));
  const auto disabled = disabled_decks(conn);
  params = with_decks(std::move(params), disabled);
  std::string servable = fmt::format(
      "type IN {} AND state = 'ready' AND deck_id NOT IN {}", deck_list(2, kinds.size()),
      deck_list(2 + static_cast<int>(kinds.size()), disabled.size()));
  auto due = pick(conn,
                  fmt::format("SELECT ( SELECT rowid FROM cards WHERE {} AND srs_due IS NOT NULL "
                              "AND srs_due <= ?1 ORDER BY srs_due ASC, RANDOM() LIMIT 1 )",
                              servable),
                  params);
  if (!due) return std::nullopt;
  if (*due) return consume(conn, **due);
  auto undated = serve_pool::draw(conn, std::span(params).subspan(1, kinds.size()), disabled);
  if (!undated) {
    // The pool could not answer (a table missing or a slot out of step): the full statement can.
    undated = pick(conn,
                   fmt::format("SELECT ( SELECT rowid FROM cards WHERE {} AND srs_due IS NULL "
                               "ORDER BY RANDOM() LIMIT 1 )",
                               servable),
                   params);
  }
  if (!undated || !*undated) return std::nullopt;
  return consume(conn, **undated);
}

Result<void> suppress_card(Conn& conn, std::string_view card_id) {
  return conn.execute("UPDATE cards SET state = 'suppressed' WHERE id = ?1", card_id);
}

}  // namespace zoplin::db::cards
