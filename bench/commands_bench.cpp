// Page commands: the table's overhead for a call that does nothing (ping) and one that reads the
// overlay state, and card_action end to end (serve, wait row, events, refill kicks) over the
// serving benchmarks' store of 100,000 cards in a WAL file as the application opens it, 2% ready.
// Each served card goes back to the pool outside the timed region, so every iteration sees the same
// store.
#include <stdlib.h>

#include <filesystem>
#include <memory>

#include <benchmark/benchmark.h>

#include "buffer/in_flight.hpp"
#include "commands/cards.hpp"
#include "commands/dispatcher.hpp"
#include "commands/table.hpp"
#include "db/db.hpp"
#include "db/open.hpp"
#include "lib/card_store.hpp"
#include "overlay/state.hpp"
#include "platform/fake/fake_platform.hpp"
#include "runtime/runtime.hpp"
#include "util/time.hpp"

namespace {

using namespace zoplin;

// The serving benchmarks' store at 2% ready, no card due, and one open wait.
void fill(db::Conn& conn) {
  bench::fill_cards(conn, 2);
  bench::set_due(conn, false);
  (void)conn.execute(
      "INSERT INTO waits (id, session_id, source, started_at) VALUES ('wait-1', 's', "
      "'claude_code', ?1)",
      util::rfc3339_utc(util::system_clock().now()));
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
