// The step from version 2 to the current schema on a year-sized file: 100,000 cards in 50 decks,
// 300,000 buffer events, 100,000 waits and 400,000 card events, in WAL mode as the application
// opens it. Each repetition migrates a fresh copy of the version-2 file; the counters give the
// file before and after (the WAL checkpointed into it) and the growth.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <utility>

#include <benchmark/benchmark.h>

#include "db/schema.hpp"
#include "db/sqlite.hpp"
#include "util/time.hpp"

namespace {

using namespace zoplin;
namespace fs = std::filesystem;

// Leaves through std::exit, which still destroys statics, so a failed statement also removes the
// run's directory once RunDir has been constructed.
void check(const Result<void>& r) {
  if (!r) {
    std::fprintf(stderr, "migration_bench: %s\n", r.error().c_str());
    std::exit(1);
  }
}

// Inserts parents before children: decks, cards, waits, then card events, so each generated id
// refers to a row already there. The fixed seed makes every run draw the same data.
void fill(db::Conn& conn) {
  std::mt19937_64 rng(15);
  const auto now = *util::parse_rfc3339("2026-12-16T17:30:00Z");
  // Draws a whole millisecond from 0 to 31,535,999,999 before `now`, so no timestamp lies after
  // it. That range exceeds 32 bits, hence the 64-bit generator.
  auto when = [&] {
    return util::rfc3339_utc(now - std::chrono::milliseconds(rng() % (365LL * 86'400'000)));
  };
  const char* kinds[] = {"vocab", "concept", "news"};
  const char* actions[] = {"completed", "completed", "completed", "flipped",        "flipped",
                           "flipped",   "tap_skip",  "tap_skip",  "longpress_skip", "save_later"};
  // One transaction spans all the inserts; without it SQLite would commit each of the 900,050 rows
  // separately.
  check(conn.exec("BEGIN;"));
  for (int d = 0; d < 50; ++d)
    check(conn.execute("INSERT INTO decks (id, name, usecase, created_at) VALUES (?1, ?1, ?2, ?3)",
                       "deck-" + std::to_string(d), kinds[d % 3], when()));
  auto card = *conn.prepare(
      "INSERT INTO cards (id, type, deck_id, front, back, srs_due, state, gen_source, created_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 'openrouter', ?8)");
  std::string back(300, 'x');
  for (int i = 0; i < 100'000; ++i) {
    int deck = static_cast<int>(rng() % 50);
    card.reset();
    // The kind follows the deck number just as in the deck loop, so a card's type matches its
    // deck's usecase: deck 49 gives 49 % 3 = 1, "concept", in both.
    card.bind(1, "card-" + std::to_string(i)).bind(2, kinds[deck % 3]);
    card.bind(3, "deck-" + std::to_string(deck)).bind(4, "front " + std::to_string(i));
    // About a quarter of the cards get a due date, already past because when() only looks back;
    // the rest store NULL.
    card.bind(5, back).bind(6, rng() % 4 == 0 ? std::optional<std::string>(when()) : std::nullopt);
    card.bind(7, rng() % 100 < 3 ? "ready" : "consumed").bind(8, when());
    check(card.run());
  }
  auto event = *conn.prepare(
      "INSERT INTO buffer_events (id, usecase, event, detail, created_at) VALUES (?1, ?2, ?3, "
      "'{\"after\":23,\"gen_source\":\"openrouter\",\"inserted\":20}', ?4)");
  for (int i = 0; i < 300'000; ++i) {
    event.reset();
    event.bind(1, "b" + std::to_string(i)).bind(2, kinds[i % 3]);
    // Odd rows are starts. Among even rows, multiples of 6 fail and the others succeed: rows 0 to
    // 5 give fail, start, ok, start, ok, start.
    event.bind(3, i % 2 ? "refill_start" : (i % 6 ? "refill_ok" : "refill_fail")).bind(4, when());
    check(event.run());
  }
  auto wait = *conn.prepare(
      "INSERT INTO waits (id, session_id, source, started_at, ended_at, duration_ms, card_shown, "
      "card_id, outcome) VALUES (?1, 'session', 'claude_code', ?2, ?2, ?3, ?4, ?5, 'returned')");
  for (int i = 0; i < 100'000; ++i) {
    wait.reset();
    wait.bind(1, "wait-" + std::to_string(i)).bind(2, when());
    wait.bind(3, static_cast<std::int64_t>(500 + rng() % 600'000)).bind(4, rng() % 100 < 85);
    wait.bind(5, "card-" + std::to_string(rng() % 100'000));
    check(wait.run());
  }
  auto card_event = *conn.prepare(
      "INSERT INTO card_events (id, card_id, wait_id, action, created_at) VALUES (?1, ?2, ?3, "
      "?4, ?5)");
  for (int i = 0; i < 400'000; ++i) {
    card_event.reset();
    card_event.bind(1, "evt-" + std::to_string(i))
        .bind(2, "card-" + std::to_string(rng() % 100'000));
    // Each wait gets exactly four events: wait-7 is named by evt-7, evt-100007, evt-200007 and
    // evt-300007.
    card_event.bind(3, "wait-" + std::to_string(i % 100'000)).bind(4, actions[rng() % 10]);
    card_event.bind(5, when());
    check(card_event.run());
  }
  // The checkpoint must follow the commit. It moves the pages from the WAL into v2.db, the only
  // file that is later measured and copied.
  check(conn.exec("COMMIT; PRAGMA wal_checkpoint(TRUNCATE);"));
}

// A directory of the run, removed when the process exits.
struct RunDir {
  explicit RunDir(fs::path p) : path(std::move(p)) {}
  // A copy's destructor would delete the directory while the original still needs it.
  RunDir(const RunDir&) = delete;
  RunDir& operator=(const RunDir&) = delete;
  ~RunDir() {
    // The error_code overload reports failure without throwing filesystem errors; an exception
    // leaving a destructor would terminate the process.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path path;
};

// The version-2 file, made once per run. Its directory is a static of its own, constructed before
// the file's path and so removed only after that path is gone.
const fs::path& version_two_file() {
  // The process id keeps concurrent runs out of each other's directory.
  static const RunDir dir{fs::temp_directory_path() /
                          ("zoplin-migration-bench-" + std::to_string(::getpid()))};
  static const fs::path path = [] {
    fs::create_directories(dir.path);
    fs::path file = dir.path / "v2.db";
    auto conn = *db::Conn::open(file);
    check(conn.exec("PRAGMA journal_mode = WAL;"));
    check(conn.exec(db::schema::kSchemaV1));
    // Version 2 is built by hand as the first schema plus this column, and the file is marked with
    // that number before it is filled.
    check(conn.exec("ALTER TABLE cards ADD COLUMN category TEXT; PRAGMA user_version = 2;"));
    fill(conn);
    return file;
  }();
  return path;
}

void BM_migrate_year_from_version_2(benchmark::State& state) {
  const fs::path& source = version_two_file();
  // Lies beside the source, so RunDir removes it too.
  const fs::path copy = source.parent_path() / "copy.db";
  auto before = static_cast<double>(fs::file_size(source));
  double after = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::copy_file(source, copy, fs::copy_options::overwrite_existing);
    auto conn = *db::Conn::open(copy);
    check(conn.exec("PRAGMA journal_mode = WAL;"));
    state.ResumeTiming();
    // The migration is timed; copying, opening and checkpointing happen while the clock is paused.
    check(db::schema::migrate(conn));
    state.PauseTiming();
    check(conn.exec("PRAGMA wal_checkpoint(TRUNCATE);"));
    after = static_cast<double>(fs::file_size(copy));
    state.ResumeTiming();
  }
  state.counters["v2_MB"] = before / 1e6;
  state.counters["migrated_MB"] = after / 1e6;
  // Growth relative to the old size: 100 MB becoming 125 MB gives 25.
  state.counters["growth_pct"] = (after / before - 1.0) * 100.0;
}
// One iteration per repetition, since a migrated file cannot be migrated again; the version-2 file
// is built once and shared by all three.
BENCHMARK(BM_migrate_year_from_version_2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3);

}  // namespace

BENCHMARK_MAIN();
