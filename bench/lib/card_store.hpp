// The year-sized card store the serving benchmarks share: 100,000 cards of the three kinds in 50
// decks, with mixed states and due dates, decks 7 and 8 disabled. Cards whose id starts with
// "due-" are the ones a scenario makes due or undated (set_due).
#pragma once

#include <chrono>
#include <optional>
#include <random>
#include <string>

#include "db/sqlite.hpp"
#include "util/time.hpp"

namespace zoplin::bench {

inline constexpr int kCards = 100'000;
inline constexpr int kDecks = 50;
inline const char* const kKinds[] = {"news", "vocab", "concept"};

// `ready_percent` of the cards ready, the rest mostly consumed, a tenth suppressed; of the vocab
// and concept cards 5% due, 25% due in the future, the rest never completed.
inline void fill_cards(db::Conn& conn, unsigned ready_percent) {
  using namespace std::chrono_literals;
  auto now = util::system_clock().now();
  std::mt19937 rng(42);
  (void)conn.exec("BEGIN;");
  for (int d = 0; d < kDecks; ++d)
    (void)conn.execute("INSERT INTO decks (id, name, usecase, created_at) VALUES (?1, ?1, ?2, ?3)",
                       "deck-" + std::to_string(d), kKinds[d % 3], util::rfc3339_utc(now));
  auto insert = conn.prepare(
      "INSERT INTO cards (id, type, deck_id, front, back, source_url, srs_interval, srs_due, "
      "state, batch_date, gen_source, created_at, category) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, 'openrouter', ?11, ?12)");
  std::string back(300, 'x');
  for (int i = 0; i < kCards; ++i) {
    int deck = static_cast<int>(rng() % kDecks);
    std::string kind = kKinds[deck % 3];
    unsigned roll = rng() % 100;
    const char* state = roll < ready_percent ? "ready" : roll < 90 ? "consumed" : "suppressed";
    unsigned due_roll = rng() % 100;
    bool news = kind == "news";
    // Non-news: 5% due (scenario-controlled), 25% due in the future, the rest never completed.
    bool due = !news && due_roll < 5;
    std::optional<std::string> srs_due;
    if (due)
      srs_due = util::rfc3339_utc(now - 3600s);
    else if (!news && due_roll < 30)
      srs_due = util::rfc3339_utc(now + 24h * (1 + rng() % 30));
    auto created = now - std::chrono::seconds(rng() % (86400 * 30));
    std::string id = (due ? "due-" : "card-") + std::to_string(i);
    insert->reset();
    insert->bind(1, id)
        .bind(2, kind)
        .bind(3, "deck-" + std::to_string(deck))
        .bind(4, "front " + std::to_string(i))
        .bind(5, back)
        .bind(6, news ? std::optional<std::string>("https://example.com/" + id) : std::nullopt)
        .bind(7, static_cast<int>(rng() % 5))
        .bind(8, srs_due)
        .bind(9, state)
        .bind(10, news ? std::optional<std::string>(util::local_date(created)) : std::nullopt)
        .bind(11, util::rfc3339_utc(created))
        .bind(12, news ? std::optional<std::string>("tech") : std::nullopt);
    (void)insert->run();
  }
  (void)conn.exec("COMMIT;");
  (void)conn.execute(
      "UPDATE settings SET value = '[\"deck-7\",\"deck-8\"]' "
      "WHERE key = 'disabled_decks'");
}

// true: the due cards are due an hour ago; false: they are undated, so no card is due.
inline void set_due(db::Conn& conn, bool due) {
  using namespace std::chrono_literals;
  auto when = util::rfc3339_utc(util::system_clock().now() - 3600s);
  (void)conn.execute("UPDATE cards SET srs_due = ?1 WHERE id LIKE 'due-%'",
                     due ? std::optional<std::string>(when) : std::nullopt);
}

}  // namespace zoplin::bench
