// Storing a generated batch under the store's lock: 20 cards with new fronts (and, as the model
// often answers, a few the store already has) into 50,000 vocabulary cards, as insert_batch does it
// in a refill's record phase while hooks, serves and commands wait for the lock. Each card's
// duplicate test compares its trimmed, lower-cased front with those of every card of its kind. The
// store is opened as start-up opens it (current schema, file on disk, WAL), and its log is
// checkpointed as the application does it, apart from the writer's commits. Goal: 2 ms a batch.
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "db/open.hpp"
#include "db/wal_checkpoint.hpp"
#include "generator/insert.hpp"
#include "util/time.hpp"

namespace {

using namespace zoplin;

constexpr int kStoredCards = 50'000;
constexpr int kBatch = 20;

struct Store {
  std::filesystem::path dir;
  std::shared_ptr<db::Db> db;
  std::unique_ptr<db::WalCheckpointer> checkpoints;
};

Store& store() {
  static Store s = [] {
    Store made;
    char pattern[] = "/tmp/zoplin-insert-bench-XXXXXX";
    made.dir = ::mkdtemp(pattern);
    auto opened = db::open_database(made.dir / "zoplin.db");
    if (!opened) std::abort();
    made.db = *opened;
    auto conn = made.db->conn();
    (void)conn->exec("BEGIN;");
    (void)conn->exec(
        "INSERT INTO decks (id, name, usecase, created_at) VALUES ('gen_vocab_spanish_beginner', "
        "'Vocab', 'vocab', '2026-01-01T00:00:00+00:00')");
    auto insert = conn->prepare(
        "INSERT INTO cards (id, type, deck_id, front, back, state, gen_source, created_at) VALUES "
        "(?1, 'vocab', 'gen_vocab_spanish_beginner', ?2, 'back', ?3, 'openrouter', "
        "'2026-01-01T00:00:00+00:00')");
    for (int i = 0; i < kStoredCards; ++i) {
      insert->reset();
      insert->bind(1, "stored-" + std::to_string(i))
          .bind(2, "Stored word " + std::to_string(i))
          .bind(3, i % 10 == 0 ? "ready" : "consumed");
      (void)insert->run();
    }
    (void)conn->exec("COMMIT;");
    return made;
  }();
  return s;
}

// As in the application, the log is copied into the file by checkpoints of their own, never by a
// commit of the writer; one runs every 50 batches, outside the timing.
Store& checkpointed_store() {
  static Store& s = []() -> Store& {
    Store& made = store();
    auto started = db::WalCheckpointer::start(*made.db, made.dir / "zoplin.db");
    if (!started) std::abort();
    made.checkpoints = std::move(*started);
    (void)made.checkpoints->checkpoint();
    return made;
  }();
  return s;
}

void BM_insert_batch_into_50k(benchmark::State& state) {
  auto& s = checkpointed_store();
  const auto params = generator::GenParams::from_settings(
      {{"learning_language", "spanish"}, {"learning_level", "beginner"}});
  // Across repetitions too: each batch's new fronts are new.
  static std::int64_t round = 0;
  for (auto _ : state) {
    std::vector<generator::GenCard> cards;
    for (int i = 0; i < kBatch; ++i) {
      // Three of each batch repeat a stored front in another case and with blanks around it.
      std::string front = i < 3 ? " stored WORD " + std::to_string(round * 7 + i) + " "
                                : "new word " + std::to_string(round) + "-" + std::to_string(i);
      cards.push_back({front, "back", std::nullopt});
    }
    ++round;
    if (round % 50 == 0) {
      state.PauseTiming();
      (void)s.checkpoints->checkpoint();
      state.ResumeTiming();
    }
    auto conn = s.db->conn();
    auto inserted = generator::insert_batch(*conn, db::CardKind::vocab, params, cards);
    if (!inserted || *inserted != kBatch - 3) {
      state.SkipWithError(inserted ? fmt::format("{} of the batch stored", *inserted).c_str()
                                   : inserted.error().c_str());
      break;
    }
  }
  state.counters["goal_ms"] = 2;
}
BENCHMARK(BM_insert_batch_into_50k)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly();

// The duplicate test alone, 20 fronts: the part of a batch that grows with the store.
void BM_duplicate_test_of_20_fronts(benchmark::State& state) {
  auto& s = checkpointed_store();
  for (auto _ : state) {
    auto conn = s.db->conn();
    std::int64_t found = 0;
    for (int i = 0; i < kBatch; ++i)
      found += db::read_int(*conn,
                            "SELECT EXISTS (SELECT 1 FROM cards WHERE type = 'vocab' AND "
                            "lower(trim(front)) = lower(trim(?1)))",
                            " Stored WORD " + std::to_string(i * 997) + " ")
                   .value_or(0);
    if (found != kBatch) state.SkipWithError("a stored front was not found");
  }
}
BENCHMARK(BM_duplicate_test_of_20_fronts)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(store().dir, ec);
  return 0;
}
