// Page commands: the table's overhead for a call that does nothing (ping) and one that reads the
// overlay state, and card_action end to end (serve, wait row, events, refill kicks) over a store
// of 100,000 cards in a WAL file as the application opens it, 2% of them ready. Each served card
// goes back to the pool outside the timed region, so every iteration sees the same store.
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <random>

#include <benchmark/benchmark.h>

#include "buffer/in_flight.hpp"
#include "commands/cards.hpp"
#include "commands/dispatcher.hpp"
#include "commands/table.hpp"
#include "db/db.hpp"
#include "db/open.hpp"
#include "overlay/state.hpp"
#include "platform/fake/fake_platform.hpp"
#include "runtime/runtime.hpp"
#include "util/time.hpp"

namespace {

using namespace zoplin;

constexpr int kCards = 100'000;
constexpr int kDecks = 50;
const char* const kKinds[] = {"news", "vocab", "concept"};

void fill(db::Conn& conn) {
  auto now = util::system_clock().now();
  std::mt19937 rng(42);
  (void)conn.exec("BEGIN;");
  for (int d = 0; d < kDecks; ++d)
    (void)conn.execute("INSERT INTO decks (id, name, usecase, created_at) VALUES (?1, ?1, ?2, ?3)",
                       "deck-" + std::to_string(d), kKinds[d % 3], util::rfc3339_utc(now));
  auto insert = conn.prepare(
      "INSERT INTO cards (id, type, deck_id, front, back, state, batch_date, gen_source, "
      "created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 'openrouter', ?8)");
  const std::string back(300, 'x');
  for (int i = 0; i < kCards; ++i) {
    int deck = static_cast<int>(rng() % kDecks);
    std::string kind = kKinds[deck % 3];
    unsigned roll = rng() % 100;
    const char* state = roll < 2 ? "ready" : roll < 90 ? "consumed" : "suppressed";
    insert->reset();
    insert->bind(1, "card-" + std::to_string(i))
        .bind(2, kind)
        .bind(3, "deck-" + std::to_string(deck))
        .bind(4, "front " + std::to_string(i))
        .bind(5, back)
        .bind(6, state)
        .bind(7, kind == "news" ? std::optional<std::string>(util::local_date(now)) : std::nullopt)
        .bind(8, util::rfc3339_utc(now));
    (void)insert->run();
  }
  (void)conn.exec("COMMIT;");
  (void)conn.execute(
      "INSERT INTO waits (id, session_id, source, started_at) VALUES ('wait-1', 's', "
      "'claude_code', ?1)",
      util::rfc3339_utc(now));
}

// An App over the fake platform with the store, the overlay state, the buffer manager and a
// runtime, as start-up leaves them.
struct Bench {
  std::filesystem::path dir;
  std::unique_ptr<App> app;
  commands::Dispatcher dispatcher;

  Bench() {
    char tmpl[] = "/tmp/zoplin-bench-XXXXXX";
    dir = ::mkdtemp(tmpl);
    app = std::make_unique<App>(platform::fake::make_platform(dir), "com.zoplin.bench");
    auto db = db::open_database(dir / "zoplin.db");
    if (!db) std::abort();
    app->set_db(*db);
    app->set_overlay_state(std::make_shared<overlay::OverlayState>());
    app->set_buffer_manager(std::make_shared<buffer::BufferManager>());
    app->set_runtime(std::make_shared<runtime::Runtime>());
    {
      auto conn = app->db().conn();
      fill(*conn);
    }
    commands::register_all(dispatcher);
  }
  ~Bench() {
    app->runtime().shutdown();
    app.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

Bench& bench() {
  static Bench b;
  return b;
}

void dispatch(benchmark::State& state, const char* name, const json& args) {
  auto& b = bench();
  for (auto _ : state) {
    platform::Reply each([](platform::Answer a) { benchmark::DoNotOptimize(a); });
    b.dispatcher.dispatch(*b.app, name, args, each);
  }
}

void BM_dispatch_ping(benchmark::State& state) { dispatch(state, "ping", json::object()); }
void BM_dispatch_get_current_card(benchmark::State& state) {
  bench().app->overlay_state().bind(
      "wait-1", "s", db::cards::ServedCard{"card-1", "vocab", "d", "front", "back", {}, {}});
  dispatch(state, "get_current_card", json::object());
}
void BM_dispatch_bad_args(benchmark::State& state) {
  dispatch(state, "card_action", json{{"cardId", 5}});
}

// `action` on the card on screen, through the table as the page sends it.
void card_action(benchmark::State& state, const char* action) {
  auto& b = bench();
  auto& overlay = b.app->overlay_state();
  long misses = 0;
  std::string on_screen = "card-0";
  for (auto _ : state) {
    state.PauseTiming();
    overlay.bind("wait-1", "s",
                 db::cards::ServedCard{on_screen, "vocab", "deck-1", "front", "back", {}, {}});
    json args{{"cardId", on_screen}, {"action", action}};
    std::optional<std::string> served;
    platform::Reply reply([&served](platform::Answer a) {
      if (a && a->is_object()) served = (*a)["id"].get<std::string>();
    });
    state.ResumeTiming();
    b.dispatcher.dispatch(*b.app, "card_action", args, reply);
    state.PauseTiming();
    if (served) {
      auto conn = b.app->db().conn();
      (void)conn->execute("UPDATE cards SET state = 'ready' WHERE id = ?1", *served);
      on_screen = *served;
    } else {
      ++misses;
    }
    state.ResumeTiming();
  }
  state.counters["misses"] = static_cast<double>(misses);
}

void BM_card_action_next(benchmark::State& state) { card_action(state, "next"); }
void BM_card_action_tap_skip(benchmark::State& state) { card_action(state, "tap_skip"); }

}  // namespace

BENCHMARK(BM_dispatch_ping);
BENCHMARK(BM_dispatch_get_current_card);
BENCHMARK(BM_dispatch_bad_args);
BENCHMARK(BM_card_action_next)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_card_action_tap_skip)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
