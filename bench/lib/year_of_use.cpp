// The year of heavy use the statistics benchmarks read: decks, cards, waits, card events and
// buffer events at random instants of the 365 days before a fixed time.
#include "year_of_use.hpp"

#include <cstdio>
#include <cstdlib>
#include <random>

#include "util/time.hpp"

namespace zoplin::bench {
namespace {

constexpr int kWaits = 100'000;
// Four events for each wait: the event loop spreads them by i % kWaits, so the share stays exact
// only while this is a multiple of kWaits.
constexpr int kEvents = 400'000;
constexpr int kCards = 2'000;
constexpr int kDays = 365;

// A function, not a namespace-scope value: the benchmarks read it while their own statics are
// being initialised, before this file's would be.
util::SysTime year_end_time() {
  static const util::SysTime end = *util::parse_rfc3339("2026-12-16T17:30:00Z");
  return end;
}

void check(const Result<void>& r) {
  if (!r) {
    std::fprintf(stderr, "year of use: %s\n", r.error().c_str());
    std::exit(1);
  }
}

// Hands the value out by move, which suits prepared statements; a Result<void> goes to the plain
// overload above.
template <class T>
T check(Result<T> r) {
  if (!r) {
    std::fprintf(stderr, "year of use: %s\n", r.error().c_str());
    std::exit(1);
  }
  return std::move(*r);
}

// A random instant within the last year, to the millisecond.
std::string random_time(std::mt19937_64& rng) {
  // Both ends are included. The span is 31,536,000,000 ms, too large for 32 bits, hence the LL.
  std::uniform_int_distribution<long long> ms(0, kDays * 86'400'000LL);
  return util::rfc3339_utc(year_end_time() - std::chrono::milliseconds(ms(rng)));
}

}  // namespace

util::SysTime year_end() { return year_end_time(); }

// The fixed seed makes runs repeat the same draws, so adding or reordering a draw changes all the
// later rows. The caller must have no transaction open, since SQLite does not nest BEGIN. A failed
// statement ends the process before COMMIT, leaving nothing half filled.
void fill_year_of_use(db::Conn& conn) {
  std::mt19937_64 rng(42);
  check(conn.exec("BEGIN;"));
  const char* decks[][3] = {{"bench_vocab", "Basic vocabulary", "vocab"},
                            {"bench_concepts", "AI and ML", "concept"},
                            {"gen-vocab-1", "Generated words", "vocab"},
                            {"gen-concept-1", "Generated concepts", "concept"},
                            {"news-1", "News", "news"},
                            {"stub_old", "Stub", "concept"}};
  for (auto& d : decks)
    check(
        conn.execute("INSERT INTO decks (id, name, usecase, created_at) VALUES (?1, ?2, ?3, "
                     "'2025-12-01T00:00:00+00:00')",
                     d[0], d[1], d[2]));
  auto card =
      check(conn.prepare("INSERT INTO cards (id, type, deck_id, front, back, created_at) "
                         "VALUES (?1, ?2, ?3, 'front', 'back', "
                         "'2025-12-01T00:00:00+00:00')"));
  for (int i = 0; i < kCards; ++i) {
    // Decks are taken in turn, and d[2] gives both the deck's usecase and the card's type, so the
    // two agree: card-7 goes to bench_concepts as a concept.
    auto& d = decks[i % std::size(decks)];
    card.reset();
    card.bind(1, "card-" + std::to_string(i)).bind(2, d[2]).bind(3, d[0]);
    check(card.run());
  }
  // Start and end share ?2, so a wait's length is found only in duration_ms.
  auto wait = check(conn.prepare(
      "INSERT INTO waits (id, session_id, source, started_at, ended_at, duration_ms, card_shown, "
      "card_id, outcome) VALUES (?1, 'session', 'claude_code', ?2, ?2, ?3, ?4, ?5, ?6)"));
  std::uniform_int_distribution<int> duration(500, 600'000), percent(0, 99), card_no(0, kCards - 1);
  for (int i = 0; i < kWaits; ++i) {
    // One draw settles both card_shown and outcome: 72 gives a shown card and "dismissed", 90
    // gives none and "dnd".
    int p = percent(rng);
    bool shown = p < 85;
    const char* outcome = p < 1    ? "starved"
                          : p < 70 ? "returned"
                          : p < 85 ? "dismissed"
                          : p < 87 ? "no_card"
                          : p < 95 ? "dnd"
                                   : "abandoned";
    wait.reset();
    wait.bind(1, "wait-" + std::to_string(i)).bind(2, random_time(rng));
    wait.bind(3, static_cast<std::int64_t>(duration(rng))).bind(4, shown ? 1 : 0);
    wait.bind(5, "card-" + std::to_string(card_no(rng))).bind(6, outcome);
    check(wait.run());
  }
  auto event =
      check(conn.prepare("INSERT INTO card_events (id, card_id, wait_id, action, "
                         "created_at) VALUES (?1, ?2, ?3, ?4, ?5)"));
  // Repeats are weights: three in ten completed, three flipped, two tap_skip, one each of the
  // others.
  const char* actions[] = {"completed", "completed", "completed", "flipped",        "flipped",
                           "flipped",   "tap_skip",  "tap_skip",  "longpress_skip", "save_later"};
  for (int i = 0; i < kEvents; ++i) {
    event.reset();
    event.bind(1, "evt-" + std::to_string(i)).bind(2, "card-" + std::to_string(card_no(rng)));
    // Event 250,000 belongs to wait-50000. Its card and time are drawn on their own, not taken
    // from that wait.
    event.bind(3, "wait-" + std::to_string(i % kWaits)).bind(4, actions[percent(rng) % 10]);
    event.bind(5, random_time(rng));
    check(event.run());
  }
  // Every tenth row, from b0 on, is a starvation under "serve": 300 against 2,700 refills.
  for (int i = 0; i < 3'000; ++i)
    check(
        conn.execute("INSERT INTO buffer_events (id, usecase, event, created_at) VALUES (?1, "
                     "?2, ?3, ?4)",
                     "b" + std::to_string(i), i % 10 ? "vocab" : "serve",
                     i % 10 ? "refill_ok" : "starvation", random_time(rng)));
  check(conn.exec("COMMIT;"));
}

}  // namespace zoplin::bench
