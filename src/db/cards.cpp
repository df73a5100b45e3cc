// The serving statements and the kind shuffle.
#include "db/cards.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

#include "util/time.hpp"

namespace zoplin::db::cards {
namespace {

constexpr std::array<CardKind, 3> kBaseOrder{CardKind::news, CardKind::vocab, CardKind::domain};

constexpr std::string_view kReturning =
    "RETURNING id, type, deck_id, front, back, source_url, category";

std::optional<ServedCard> run_serve(Conn& conn, const std::string& sql, std::string_view a,
                                    std::string_view b) {
  auto stmt = conn.query(sql, a, b);
  if (!stmt) return std::nullopt;
  auto row = stmt->step();
  if (!row || !*row) return std::nullopt;
  ServedCard card{
      stmt->as_text(0).value_or(""),
      stmt->as_text(1).value_or(""),
      stmt->as_text(2).value_or(""),
      stmt->as_text(3).value_or(""),
      stmt->as_text(4).value_or(""),
      stmt->as_text(5),
      stmt->as_text(6),
  };
  // Step to the end so the update is complete before the statement is finalised.
  if (!stmt->run()) return std::nullopt;
  return card;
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
std::optional<ServedCard> consume_due_one(Conn& conn, CardKind kind, std::string_view now) {
  std::string sql = fmt::format(
      "UPDATE cards SET state = 'consumed' WHERE rowid = ( SELECT rowid FROM cards WHERE type = ?1 "
      "AND state = 'ready' AND srs_due IS NOT NULL AND srs_due <= ?2 AND deck_id NOT IN {} "
      "ORDER BY srs_due ASC LIMIT 1 ) {}",
      kDisabledDecksSql, kReturning);
  return run_serve(conn, sql, to_text(kind), now);
}

std::optional<ServedCard> consume_one(Conn& conn, CardKind kind, std::string_view now) {
  std::string servable = fmt::format(
      "type = ?1 AND state = 'ready' AND (srs_due IS NULL OR srs_due <= ?2) AND deck_id NOT IN {}",
      kDisabledDecksSql);
  std::string sql;
  if (kind == CardKind::news) {
    // Due first by date, then the undated newest first: two ordered ranges of idx_cards_due.
    sql = fmt::format(
        "UPDATE cards SET state = 'consumed' WHERE rowid = COALESCE(( SELECT rowid FROM cards "
        "WHERE {0} AND srs_due IS NOT NULL ORDER BY srs_due ASC, created_at DESC LIMIT 1 ), ( "
        "SELECT rowid FROM cards WHERE {0} AND srs_due IS NULL ORDER BY created_at DESC LIMIT 1 "
        ")) {1}",
        servable, kReturning);
  } else {
    // A deck drawn among the decks holding a servable card, each probed in idx_cards_deck,
    // then the card within that deck.
    sql = fmt::format(
        "UPDATE cards SET state = 'consumed' WHERE rowid = ( SELECT rowid FROM cards WHERE {0} "
        "AND deck_id = ( SELECT d.id FROM decks d WHERE d.id NOT IN {1} AND EXISTS ( SELECT 1 "
        "FROM cards c WHERE c.type = ?1 AND c.state = 'ready' AND c.deck_id = d.id AND "
        "(c.srs_due IS NULL OR c.srs_due <= ?2) ) ORDER BY RANDOM() LIMIT 1 ) ORDER BY (CASE "
        "WHEN srs_due IS NOT NULL THEN 0 ELSE 1 END), srs_due ASC, RANDOM() LIMIT 1 ) {2}",
        servable, kDisabledDecksSql, kReturning);
  }
  return run_serve(conn, sql, to_text(kind), now);
}

std::optional<ServedCard> serve_card(Conn& conn, std::span<const std::string> excluded,
                                     const util::Clock& clock) {
  util::SysTime t = clock.now();
  auto kinds = candidate_kinds(excluded, shuffle_seed(t));
  if (kinds.empty()) return std::nullopt;
  std::string now = util::rfc3339_utc(t);
  for (CardKind kind : kinds) {
    if (kind != CardKind::news)
      if (auto card = consume_due_one(conn, kind, now)) return card;
    if (auto card = consume_one(conn, kind, now)) return card;
  }
  return std::nullopt;
}

std::optional<ServedCard> serve_any(Conn& conn, std::span<const std::string> excluded,
                                    const util::Clock& clock) {
  // The kinds are named positively ("type IN …" rather than "type NOT IN excluded") so the
  // statement can search idx_cards_serve by kind and state instead of scanning the whole table;
  // for cards of the three kinds the choice is the same.
  auto kinds = kinds_not_excluded(excluded);
  if (kinds.empty()) return std::nullopt;
  std::string now = util::rfc3339_utc(clock.now());
  json names = json::array();
  for (CardKind kind : kinds) names.push_back(to_text(kind));
  std::string included = util::jsonx::dump(names);
  std::string servable = fmt::format(
      "type IN (SELECT value FROM json_each(?2)) AND state = 'ready' AND deck_id NOT IN {}",
      kDisabledDecksSql);
  std::string sql = fmt::format(
      "UPDATE cards SET state = 'consumed' WHERE rowid = COALESCE(( SELECT rowid FROM cards WHERE "
      "{0} AND srs_due IS NOT NULL AND srs_due <= ?1 ORDER BY srs_due ASC, RANDOM() LIMIT 1 ), ( "
      "SELECT rowid FROM cards WHERE {0} AND srs_due IS NULL ORDER BY RANDOM() LIMIT 1 )) {1}",
      servable, kReturning);
  return run_serve(conn, sql, now, included);
}

Result<void> suppress_card(Conn& conn, std::string_view card_id) {
  return conn.execute("UPDATE cards SET state = 'suppressed' WHERE id = ?1", card_id);
}

}  // namespace zoplin::db::cards
