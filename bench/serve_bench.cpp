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

#include <benchmark/benchmark.h>

#include "db/cards.hpp"
#include "db/open.hpp"
#include "lib/card_store.hpp"

namespace {

using namespace zoplin;

struct Store {
  std::filesystem::path dir;
  std::shared_ptr<db::Db> db;
  ~Store() {
    db.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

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
    bench::fill_cards(*conn, ready_percent);
  }
  return it->second;
}

// Arguments: the percentage of ready cards, and 1 with due cards in the store or 0 without.
template <class Serve>
void run(benchmark::State& state, Serve serve) {
  auto& s = store(static_cast<unsigned>(state.range(0)));
  auto conn = s.db->conn();
  bench::set_due(*conn, state.range(1) != 0);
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
