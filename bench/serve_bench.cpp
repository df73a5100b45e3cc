// Serving from a large store: 100,000 cards of the three kinds in 50 decks, with mixed states and
// due dates, in a WAL database file as the application opens it. Two shapes: "stock", where most
// cards are history and the buffer keeps a few hundred ready per kind (2% ready), and "backlog",
// where a third of the store is ready. Each served card is put back to ready outside the timed
// region, so every iteration sees the same store. No ANALYZE: the application never runs it, and
// the planner's choices without statistics are the ones that matter.
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <memory>
#include <random>

#include <benchmark/benchmark.h>

#include "db/cards.hpp"
#include "db/open.hpp"
#include "util/time.hpp"

namespace {

using namespace zoplin;
using namespace std::chrono_literals;

constexpr int kCards = 100'000;
constexpr int kDecks = 50;
const char* const kKinds[] = {"news", "vocab", "concept"};

struct Store {
  std::filesystem::path dir;
  std::shared_ptr<db::Db> db;
  ~Store() {
    db.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

// Cards whose id starts with "due-" are the ones a scenario makes due or undated.
void fill(db::Conn& conn, unsigned ready_percent) {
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

Store& store(unsigned ready_percent) {
  static std::map<unsigned, Store> stores;
  auto [it, fresh] = stores.try_emplace(ready_percent);
  if (fresh) {
    char tmpl[] = "/tmp/zoplin-bench-XXXXXX";
    it->second.dir = ::mkdtemp(tmpl);
    auto db = db::open_database(it->second.dir / "zoplin.db");
    if (!db) std::abort();
    it->second.db = *db;
    auto conn = it->second.db->conn();
    fill(*conn, ready_percent);
  }
  return it->second;
}

// true: the due cards are due an hour ago; false: they are undated, so no card is due.
void set_due(db::Conn& conn, bool due) {
  auto when = util::rfc3339_utc(util::system_clock().now() - 3600s);
  (void)conn.execute("UPDATE cards SET srs_due = ?1 WHERE id LIKE 'due-%'",
                     due ? std::optional<std::string>(when) : std::nullopt);
}

// Arguments: the percentage of ready cards, and 1 with due cards in the store or 0 without.
template <class Serve>
void run(benchmark::State& state, Serve serve) {
  auto& s = store(static_cast<unsigned>(state.range(0)));
  auto conn = s.db->conn();
  set_due(*conn, state.range(1) != 0);
  long misses = 0;
  for (auto _ : state) {
    auto card = serve(*conn);
    state.PauseTiming();
    if (card)
      (void)conn->execute("UPDATE cards SET state = 'ready' WHERE id = ?1", card->id);
    else
      ++misses;
    state.ResumeTiming();
  }
  state.counters["misses"] = static_cast<double>(misses);
}

const std::vector<std::string> kNone;
const std::vector<std::string> kOnlyVocab{"news", "concept"};
const std::vector<std::string> kOnlyNews{"vocab", "concept"};

void BM_serve_card(benchmark::State& state) {
  run(state, [](db::Conn& c) { return db::cards::serve_card(c, kNone); });
}
void BM_serve_card_vocab(benchmark::State& state) {
  run(state, [](db::Conn& c) { return db::cards::serve_card(c, kOnlyVocab); });
}
void BM_serve_card_news(benchmark::State& state) {
  run(state, [](db::Conn& c) { return db::cards::serve_card(c, kOnlyNews); });
}
void BM_serve_any(benchmark::State& state) {
  run(state, [](db::Conn& c) { return db::cards::serve_any(c, kNone); });
}

#define SERVE_BENCH(fn)                \
  BENCHMARK(fn)                        \
      ->ArgNames({"ready_pct", "due"}) \
      ->ArgsProduct({{2, 35}, {1, 0}}) \
      ->Unit(benchmark::kMicrosecond)  \
      ->Repetitions(5)                 \
      ->ReportAggregatesOnly(true)
SERVE_BENCH(BM_serve_card);
SERVE_BENCH(BM_serve_card_vocab);
SERVE_BENCH(BM_serve_card_news);
SERVE_BENCH(BM_serve_any);

}  // namespace

BENCHMARK_MAIN();
