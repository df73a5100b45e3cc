// The statistics over a generated year against a plain reference: each figure recomputed from
// the raw rows by full reads, as the statistics were computed before the summary tables. The
// year crosses both clock changes of central Europe, keeps cards of a deleted deck and of a stub
// deck, suppressed cards, waits that never ended, lengths stored as text and times in other
// forms; half the rows are written before the migration to the current schema, half after, and
// some are then changed or removed.
#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <tuple>

#include <gtest/gtest.h>

#include "db/schema.hpp"
#include "db/stats/calendar.hpp"
#include "db/stats/stats_fixture.hpp"

namespace zoplin::db::stats {
namespace {

// Compares compute_stats with a slow recount of the same store. The test fills an in-memory
// database through write_half, once under an older schema and once after migrate, edits some rows,
// then runs both calculations for four moments and two ranges and compares them as JSON. reference
// works out the local day and the text bounds; reference_waits and reference_events then fill
// separate fields of one Stats, so their order does not matter. Days depend on the process time
// zone, so use_tz has to come before any figure is computed.
constexpr std::int64_t kMinute = 60'000;

// An empty arg means the statement has no parameter to bind. A failed read fails the test but
// yields -1, so the other figures are still worked out.
std::int64_t int_of(Conn& c, std::string_view sql, std::string_view arg = {}) {
  auto v = arg.empty() ? read_int(c, sql) : read_int(c, sql, arg);
  EXPECT_TRUE(v) << sql;
  return v.value_or(-1);
}

// Times are compared as text, so rows in other time forms fall where their characters sort. Only
// the days of the week have an upper bound: a wait later than the chosen moment still counts in
// cards_today and reclaimed_today_min.
void reference_waits(Conn& c, const std::string& start, const std::string& today, Date day,
                     Stats& s) {
  s.cards_today =
      int_of(c, "SELECT COUNT(*) FROM waits WHERE card_shown = 1 AND started_at >= ?1", today);
  s.reclaimed_today_min = int_of(c,
                                 "SELECT COALESCE(SUM(duration_ms), 0) FROM waits WHERE "
                                 "card_shown = 1 AND duration_ms IS NOT NULL AND started_at >= ?1",
                                 today) /
                          kMinute;
  std::vector<std::int64_t> lengths;
  // The unary plus keeps SQLite from using an index on started_at for this condition.
  auto rows = *c.query(
      "SELECT duration_ms FROM waits WHERE duration_ms IS NOT NULL AND +started_at >= ?1", start);
  while (*rows.step())
    if (!rows.is_text(0)) lengths.push_back(rows.int64(0));
  const std::int64_t edges[] = {10'000, 30'000, 60'000, 120'000, 300'000};
  // upper_bound finds the first edge above ms, so a length equal to an edge goes to the higher
  // bucket: 9,999 gives 0, 10,000 gives 1 and 300,000 gives 5.
  for (std::int64_t ms : lengths)
    ++s.wait_histogram[static_cast<std::size_t>(std::upper_bound(edges, edges + 5, ms) - edges)]
          .count;
  s.waits_in_window = static_cast<std::int64_t>(lengths.size());
  std::sort(lengths.begin(), lengths.end());
  if (!lengths.empty()) s.median_wait_ms = lengths[lengths.size() / 2];
  Date monday = monday_of(day);
  for (int i = 0; i < 7; ++i) {
    // Taking both ends from day_bound gives local days of 23 or 25 hours their true length.
    // Minutes are cut per day and then added: two days of 90,000 ms give 1 + 1 = 2, not 3.
    auto ms = *c.query(
        "SELECT COALESCE(SUM(duration_ms), 0) FROM waits WHERE card_shown = 1 AND duration_ms "
        "IS NOT NULL AND started_at >= ?1 AND started_at < ?2",
        day_bound(add_days(monday, i)), day_bound(add_days(monday, i + 1)));
    EXPECT_TRUE(*ms.step());
    s.reclaimed_week[static_cast<std::size_t>(i)].minutes = ms.int64(0) / kMinute;
    s.reclaimed_week_total_min += ms.int64(0) / kMinute;
  }
  s.lifetime_reclaimed_min = int_of(c,
                                    "SELECT COALESCE(SUM(duration_ms), 0) FROM waits WHERE "
                                    "card_shown = 1 AND duration_ms IS NOT NULL") /
                             kMinute;
  // The OR counts a row once even when a card was shown and the outcome is a failure too, as
  // write_half makes for p below 3.
  s.serve_attempts = int_of(
      c, "SELECT COUNT(*) FROM waits WHERE card_shown = 1 OR outcome IN ('no_card','starved')");
  s.starved_waits = int_of(c, "SELECT COUNT(*) FROM waits WHERE outcome = 'starved'");
  s.no_card_waits = int_of(c, "SELECT COUNT(*) FROM waits WHERE outcome = 'no_card'");
  s.starvation_events = int_of(c, "SELECT COUNT(*) FROM buffer_events WHERE event = 'starvation'");
  if (s.serve_attempts > 0)
    s.starvation_rate = static_cast<double>(s.starved_waits + s.no_card_waits) /
                        static_cast<double>(s.serve_attempts);
  // Strictly below: 1 failure in 100 attempts does not pass, 1 in 101 does.
  s.starvation_slo_ok = s.starvation_rate < 0.01;
}

// One pass over card_events. A completion counts for the lifetime and, by its time, for today and
// the streak whatever its card; the deck figures also need the card in deck_of and a time inside
// the range.
void reference_events(Conn& c, const std::string& start, const std::string& today, Date day,
                      Stats& s) {
  struct Tally {
    std::string usecase, name;
    std::int64_t completed = 0, skipped = 0;
  };
  std::map<std::string, std::string> deck_of;
  std::map<std::string, Tally> decks;
  // The inner join drops cards whose deck row is gone, and LIKE, which ignores ASCII case, drops
  // stub decks; their events then find no entry in deck_of.
  auto cards = *c.query(
      "SELECT c.id, d.id, d.name, d.usecase FROM cards c JOIN decks d ON d.id = c.deck_id WHERE "
      "d.id NOT LIKE 'stub_%'");
  while (*cards.step()) {
    deck_of[*cards.text(0)] = *cards.text(1);
    decks[*cards.text(1)] = {*cards.text(3), *cards.text(2)};
  }
  StreakDays days(day);
  auto events = *c.query(
      "SELECT card_id, action, created_at >= ?1, created_at >= ?2, date(created_at, "
      "'localtime') FROM card_events",
      start, today);
  while (*events.step()) {
    std::string action = *events.text(1);
    bool completed = action == "completed";
    if (!completed && action != "tap_skip" && action != "longpress_skip") continue;
    if (events.int64(2) != 0)
      if (auto it = deck_of.find(*events.text(0)); it != deck_of.end())
        ++(completed ? decks[it->second].completed : decks[it->second].skipped);
    if (!completed) continue;
    ++s.lifetime_completed;
    if (events.int64(3) != 0) ++s.today_completed;
    // date() gives NULL for a time it cannot read, such as '(unknown)': that completion counts for
    // the lifetime but adds no day to the streak.
    if (auto date = events.text(4))
      if (auto d = parse_date(*date)) days.add(*d);
  }
  Streak streak = days.walk();
  s.streak_days = streak.days;
  s.streak_alive_today = streak.alive_today;
  std::vector<std::tuple<std::string, std::string, std::string>> order;
  for (const auto& [id, t] : decks) {
    s.completed_total += t.completed;
    s.skipped_total += t.skipped;
    // Leaving out decks without a counted event also keeps the pct division below from being 0 by
    // 0. The id as last key settles ties in usecase and name.
    if (t.completed + t.skipped > 0) order.emplace_back(t.usecase, t.name, id);
  }
  if (s.completed_total + s.skipped_total > 0)
    s.completion_rate = static_cast<double>(s.completed_total) /
                        static_cast<double>(s.completed_total + s.skipped_total);
  std::sort(order.begin(), order.end());
  for (const auto& [usecase, name, id] : order) {
    const Tally& t = decks[id];
    double pct = static_cast<double>(t.completed) / static_cast<double>(t.completed + t.skipped);
    s.per_deck.push_back(
        {id, name, t.completed, t.skipped, static_cast<std::int64_t>(std::round(pct * 100.0))});
  }
}

Stats reference(Conn& c, std::string_view range, util::SysTime now) {
  Stats s = compute_stats(c, "week", util::ManualClock(now));  // the labels and the goal
  Stats r;
  r.daily_goal = s.daily_goal;
  r.wait_histogram = s.wait_histogram;
  // The copied buckets hold counts from compute_stats, and reference_waits adds to them, so they
  // have to start from zero.
  for (auto& b : r.wait_histogram) b.count = 0;
  r.reclaimed_week = s.reclaimed_week;
  for (auto& d : r.reclaimed_week) d.minutes = 0;
  Date day = local_date_of(now);
  std::string today = day_bound(day);
  // A week is today and the six days before: on 16 December it starts at local midnight of the
  // 10th. '(unknown)' sorts below even the bound for all time, since '(' comes before '0', so it
  // stays out of the deck figures.
  std::string start = range == "all" ? "0000-01-01T00:00:00+00:00" : day_bound(add_days(day, -6));
  reference_waits(c, start, today, day, r);
  reference_events(c, start, today, day, r);
  return r;
}

// A year of use up to kEnd, written half before and half after the migration.
class GeneratedYear : public StatsFixture {
 protected:
  const util::SysTime kEnd = at("2026-12-16T17:30:00Z");

  // The wait ids carry half, so the two calls do not collide. All draws come from one rng in
  // sequence, so adding or moving a draw changes the rows after it.
  void write_half(std::mt19937& rng, int half) {
    std::uniform_int_distribution<std::int64_t> ms(0, 365LL * 86'400'000);
    std::uniform_int_distribution<int> pct(0, 99), card_no(0, 199), length(500, 400'000);
    auto time = [&] {
      auto t = kEnd - std::chrono::milliseconds(ms(rng));
      int form = pct(rng);
      if (form == 0) return util::rfc3339_local(t);                    // an offset
      if (form == 1) return util::rfc3339_utc(t).substr(0, 19);        // no offset
      if (form == 2) return util::rfc3339_utc(t).replace(10, 1, " ");  // a space
      return util::rfc3339_utc(t);
    };
    for (int i = 0; i < 3000; ++i) {
      // One draw decides most of the wait: 0 is starved, 1 and 2 are no_card, 80 and above show no
      // card, 42 gets length 0, and numbers ending in 9 stay open.
      int p = pct(rng);
      std::string id = "w" + std::to_string(half) + "-" + std::to_string(i);
      ASSERT_TRUE(conn_.execute(
          "INSERT INTO waits (id, session_id, source, started_at, card_shown, outcome) VALUES "
          "(?1, 's', 'claude_code', ?2, ?3, ?4)",
          id, time(), p < 80 ? 1 : 0,
          p < 1   ? std::optional<std::string>("starved")
          : p < 3 ? std::optional<std::string>("no_card")
                  : std::nullopt));
      if (p % 10 == 9) continue;  // most end; the rest stay open
      ASSERT_TRUE(
          conn_.execute("UPDATE waits SET ended_at = started_at, duration_ms = ?2, outcome = "
                        "COALESCE(outcome, 'returned') WHERE id = ?1",
                        id, static_cast<std::int64_t>(p == 42 ? 0 : length(rng))));
    }
    const char* actions[] = {"completed", "completed",      "flipped",
                             "tap_skip",  "longpress_skip", "save_later"};
    for (int i = 0; i < 8000; ++i)
      event("card-" + std::to_string(card_no(rng)), actions[pct(rng) % 6], time());
    // Around the clock changes of the year, where local days are 23 and 25 hours long.
    for (const char* t : {"2026-03-28T23:30:00.000+00:00", "2026-03-29T00:59:59.999+00:00",
                          "2026-03-29T01:00:00.000+00:00", "2026-10-25T00:30:00.000+00:00",
                          "2026-10-25T01:30:00.000+00:00", "2026-10-25T22:59:59.9996+00:00"})
      event("card-" + std::to_string(card_no(rng)), "completed", t);
  }
};

TEST_F(GeneratedYear, StatisticsMatchTheReferenceOverAYearOfUse) {
  // On 25 October 00:30 and 01:30 UTC are both 02:30 local. The fixed event at 22:59:59.9996 UTC
  // that day is 23:59:59.9996 local, so rounding it to milliseconds would move it to the next day.
  use_tz("CET-1CEST,M3.5.0,M10.5.0/3");
  conn_ = std::move(*Conn::open_memory());
  ASSERT_TRUE(conn_.exec(schema::kSchemaV1));
  ASSERT_TRUE(conn_.exec("ALTER TABLE cards ADD COLUMN category TEXT; PRAGMA user_version = 2;"));
  const char* decks[][2] = {{"vocab-1", "vocab"}, {"vocab-2", "vocab"},    {"concept-1", "concept"},
                            {"news-1", "news"},   {"stub_old", "concept"}, {"gone", "vocab"}};
  for (auto& d : decks) deck(d[0], std::string("Deck ") + d[0], d[1]);
  for (int i = 0; i < 200; ++i) card("card-" + std::to_string(i), decks[i % 6][0]);
  ASSERT_TRUE(conn_.exec("UPDATE cards SET state = 'suppressed' WHERE rowid % 7 = 0;"));
  std::mt19937 rng(20261216);
  write_half(rng, 0);
  ASSERT_TRUE(schema::migrate(conn_));
  write_half(rng, 1);
  // A deck removed under its cards, an unreadable length, and rows repaired or removed by hand.
  ASSERT_TRUE(conn_.exec(
      "PRAGMA foreign_keys = OFF; DELETE FROM decks WHERE id = 'gone';"
      "UPDATE waits SET duration_ms = 'long' WHERE rowid % 101 = 0;"
      "DELETE FROM waits WHERE rowid % 97 = 0; DELETE FROM card_events WHERE rowid % 89 = 0;"
      "UPDATE card_events SET action = 'completed' WHERE rowid % 83 = 0;"
      "INSERT INTO buffer_events VALUES ('b1', 'serve', 'starvation', NULL, 'x');"
      "INSERT INTO card_events VALUES ('odd', 'card-1', NULL, 'completed', '(unknown)');"));
  // Local and UTC dates differ for the third moment: 23:30 UTC on 25 October is already 00:30 on
  // Monday the 26th.
  for (const char* now : {"2026-12-16T17:30:00Z", "2026-03-29T09:00:00Z", "2026-10-25T23:30:00Z",
                          "2026-06-01T00:00:00Z"}) {
    for (const char* range : {"week", "all"}) {
      SCOPED_TRACE(std::string(now) + " " + range);
      Stats got = compute_stats(conn_, range, util::ManualClock(at(now)));
      Stats want = reference(conn_, range, at(now));
      EXPECT_EQ(ordered_json(got).dump(1), ordered_json(want).dump(1));
      // Two empty records would match as well; these checks make sure there was something to
      // compare.
      EXPECT_GT(want.lifetime_completed, 0);
      EXPECT_GT(want.serve_attempts, 0);
      EXPECT_FALSE(want.per_deck.empty());
    }
  }
}

}  // namespace
}  // namespace zoplin::db::stats
