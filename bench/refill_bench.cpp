// The cost of one kick_refill decision (switch, back-off, stock) over a store as a year of use
// leaves it: 100,000 cards and 300,000 buffer_events rows, a refill every few minutes per kind
// with every third one failing. Every serve kicks all three kinds, so this is paid three times
// per card. The stock is above every threshold, so each kick runs all three checks and starts
// nothing. No ANALYZE, as in the application. The store is opened as start-up opens it, so it has
// the current schema. BM_serve_and_refill is a whole serve on the same store: the serve, the
// wait-row update, the starvation record when it applies, and the three kicks.
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <memory>
#include <random>

#include <benchmark/benchmark.h>

#include "buffer/events.hpp"
#include "buffer/in_flight.hpp"
#include "buffer/kick.hpp"
#include "buffer/poller.hpp"
#include "buffer/serve.hpp"
#include "context/app.hpp"
#include "db/open.hpp"
#include "platform/fake/fake_platform.hpp"
#include "runtime/runtime.hpp"
#include "settings/store.hpp"
#include "util/time.hpp"

namespace {

using namespace zoplin;
using namespace std::chrono_literals;

constexpr int kCards = 100'000;
constexpr int kEvents = 300'000;
constexpr int kDecks = 30;
constexpr const auto& kKinds = db::kAllCardKinds;

void fill_cards(db::Conn& conn, std::mt19937& rng, util::SysTime now) {
  for (int d = 0; d < kDecks; ++d)
    (void)conn.execute("INSERT INTO decks (id, name, usecase, created_at) VALUES (?1, ?1, ?2, ?3)",
                       "deck-" + std::to_string(d), db::to_text(kKinds[d % 3]),
                       util::rfc3339_utc(now));
  auto insert = conn.prepare(
      "INSERT INTO cards (id, type, deck_id, front, back, srs_due, state, gen_source, "
      "created_at) VALUES (?1, ?2, ?3, ?4, 'back', ?5, ?6, 'openrouter', ?7)");
  for (int i = 0; i < kCards; ++i) {
    int deck = static_cast<int>(rng() % kDecks);
    unsigned roll = rng() % 100;
    // 3% ready: a few hundred per kind, above every threshold.
    const char* state = roll < 3 ? "ready" : roll < 90 ? "consumed" : "suppressed";
    std::optional<std::string> due;
    if (rng() % 4 == 0) due = util::rfc3339_utc(now + 24h * (1 + rng() % 30));
    insert->reset();
    insert->bind(1, "card-" + std::to_string(i))
        .bind(2, db::to_text(kKinds[deck % 3]))
        .bind(3, "deck-" + std::to_string(deck))
        .bind(4, "front " + std::to_string(i))
        .bind(5, due)
        .bind(6, state)
        .bind(7, util::rfc3339_utc(now - std::chrono::seconds(rng() % (86400 * 365))));
    (void)insert->run();
  }
}

// refill_start then refill_ok or (one in three) refill_fail, a kind at a time, oldest first over
// the past year; the newest outcome of each kind is an ok, so the back-off query reads both its
// statements and holds nothing back.
void fill_events(db::Conn& conn, util::SysTime now) {
  constexpr auto kYear = std::chrono::seconds(86400 * 365);
  const auto step = kYear / kEvents;
  for (int i = 0; i < kEvents; i += 2) {
    db::CardKind kind = kKinds[(i / 2) % 3];
    util::ManualClock at(now - kYear + step * i);
    buffer::log_buffer_event(conn, db::to_text(kind), "refill_start",
                             {{"batch", 20}, {"before", 3}, {"target", 20}}, at);
    at.advance(step);
    bool fail = (i / 6) % 3 == 0 && i + 6 < kEvents;
    if (fail)
      buffer::log_refill_fail(conn, kind, "network: timeout", at);
    else
      buffer::log_buffer_event(conn, db::to_text(kind), "refill_ok",
                               {{"after", 23}, {"gen_source", "openrouter"}, {"inserted", 20}}, at);
  }
}

struct Store {
  std::filesystem::path dir;
  std::unique_ptr<App> app;
  ~Store() {
    if (auto rt = app->try_runtime()) rt->shutdown();
    app.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

Store& store(const benchmark::State&) {
  static Store s;
  if (s.app) return s;
  char tmpl[] = "/tmp/zoplin-bench-XXXXXX";
  s.dir = ::mkdtemp(tmpl);
  auto db = db::open_database(s.dir / "zoplin.db");
  if (!db) std::abort();
  s.app = std::make_unique<App>(platform::fake::make_platform(s.dir), "com.zoplin.bench");
  s.app->set_db(*db);
  s.app->set_runtime(std::make_shared<runtime::Runtime>(runtime::RuntimeOptions{1, 1}));
  s.app->set_buffer_manager(std::make_shared<buffer::BufferManager>());
  auto conn = (*db)->conn();
  std::mt19937 rng(7);
  auto now = util::system_clock().now();
  (void)conn->exec("BEGIN;");
  fill_cards(*conn, rng, now);
  fill_events(*conn, now);
  (void)conn->exec("COMMIT;");
  (void)conn->execute(
      "INSERT INTO waits (id, session_id, source, started_at) VALUES ('bench-wait', 's', "
      "'claude_code', ?1)",
      util::rfc3339_utc(now));
  return s;
}

void BM_kick_refill(benchmark::State& state) {
  auto& s = store(state);
  std::size_t k = 0;
  for (auto _ : state) buffer::kick_refill(*s.app, kKinds[k++ % 3]);
  // Nothing may have started: every kind is stocked and none is backing off.
  if (!s.app->buffer_manager().in_flight().empty()) state.SkipWithError("a kick started a refill");
}
BENCHMARK(BM_kick_refill)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

void BM_serve_and_refill(benchmark::State& state) {
  auto& s = store(state);
  const std::vector<std::string> none;
  for (auto _ : state) {
    auto card = buffer::serve_and_refill(*s.app, none, "bench-wait");
    state.PauseTiming();
    if (card) {
      auto conn = s.app->db().conn();
      (void)conn->execute("UPDATE cards SET state = 'ready' WHERE id = ?1", card->id);
    }
    state.ResumeTiming();
  }
  if (!s.app->buffer_manager().in_flight().empty()) state.SkipWithError("a kick started a refill");
}
BENCHMARK(BM_serve_and_refill)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// The three checks one by one, to show where a kick's time goes.
template <class Check>
void run_check(benchmark::State& state, Check check) {
  auto& s = store(state);
  auto conn = s.app->db().conn();
  std::size_t k = 0;
  for (auto _ : state) benchmark::DoNotOptimize(check(*conn, kKinds[k++ % 3]));
}
void BM_check_switch(benchmark::State& state) {
  run_check(state, [](db::Conn& c, db::CardKind) { return settings::disabled_card_types(c); });
}
void BM_check_backoff(benchmark::State& state) {
  run_check(state, [](db::Conn& c, db::CardKind kind) { return buffer::recently_failed(c, kind); });
}
void BM_check_stock(benchmark::State& state) {
  run_check(state, [](db::Conn& c, db::CardKind kind) { return buffer::ready_count(c, kind); });
}
#define CHECK_BENCH(fn) BENCHMARK(fn)->Unit(benchmark::kMicrosecond)
CHECK_BENCH(BM_check_switch);
CHECK_BENCH(BM_check_backoff);
CHECK_BENCH(BM_check_stock);

}  // namespace

BENCHMARK_MAIN();
