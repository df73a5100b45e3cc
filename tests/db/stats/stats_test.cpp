// The statistics record: empty store, wait lengths, histogram, streak and per-deck figures.
#include "db/stats/stats.hpp"

#include <gmock/gmock.h>

#include "db/stats/stats_fixture.hpp"

namespace zoplin::db::stats {
namespace {

using ::testing::ElementsAre;

// Checks the record from compute_stats against figures worked out by hand. Most tests insert a few
// rows through StatsFixture and call stats() at its fixed clock, noon UTC on Wednesday 16 December
// 2026. Two different spans follow from that clock: the week range opens at midnight on 10
// December and covers seven days up to today, while reclaimed_week runs over the calendar week
// from Monday the 14th. bucket_counts strips the labels from the histogram so that tests can
// compare plain numbers.
std::vector<std::int64_t> bucket_counts(const Stats& s) {
  std::vector<std::int64_t> counts;
  for (const auto& b : s.wait_histogram) counts.push_back(b.count);
  return counts;
}

using StatsTest = StatsFixture;

// Comparing the dumped text also fixes key names, their order and number forms, such as 0.0 for a
// rate and null for a missing median. A new field has to be added here and to the key count in the
// last test.
TEST_F(StatsTest, EmptyDatabaseGivesTheWholeRecordInItsKeyOrder) {
  ordered_json j = stats();
  EXPECT_EQ(util::jsonx::dump(j),
            R"({"cards_today":0,"reclaimed_today_min":0,"completion_rate":0.0,)"
            R"("completed_total":0,"skipped_total":0,"starvation_rate":0.0,)"
            R"("starvation_slo_ok":true,"starvation_events":0,"serve_attempts":0,)"
            R"("starved_waits":0,"no_card_waits":0,"waits_in_window":0,"median_wait_ms":null,)"
            R"("wait_histogram":[{"label":"<10s","count":0},{"label":"10–30s","count":0},)"
            R"({"label":"30s–1m","count":0},{"label":"1–2m","count":0},)"
            R"({"label":"2–5m","count":0},{"label":">5m","count":0}],"per_deck":[],)"
            R"("reclaimed_week":[{"label":"Mon","minutes":0},{"label":"Tue","minutes":0},)"
            R"({"label":"Wed","minutes":0},{"label":"Thu","minutes":0},)"
            R"({"label":"Fri","minutes":0},{"label":"Sat","minutes":0},)"
            R"({"label":"Sun","minutes":0}],"reclaimed_week_total_min":0,"streak_days":0,)"
            R"("streak_alive_today":false,"today_completed":0,"daily_goal":10,)"
            R"("lifetime_completed":0,"lifetime_reclaimed_min":0})");
}

// In the first case the sorted lengths are 5,000, 20,000, 45,000 and 400,000; index 4 / 2 = 2
// gives the median 45,000.
TEST(StatsLengths, HistogramBucketsAndMedian) {
  struct Case {
    std::vector<std::int64_t> lengths;
    std::vector<std::int64_t> buckets;
    std::optional<std::int64_t> median;
  } cases[] = {
      {{400'000, 5'000, 45'000, 20'000}, {1, 1, 1, 0, 0, 1}, 45'000},
      // Every edge belongs to the bucket above it; a negative length is under 10 s.
      {{-5, 9'999, 10'000, 29'999, 30'000, 59'999, 60'000, 119'999, 120'000, 299'999, 300'000},
       {2, 2, 2, 2, 2, 1},
       59'999},
      // An even count takes the upper middle value.
      {{2'000, 1'000}, {2, 0, 0, 0, 0, 0}, 2'000},
      {{}, {0, 0, 0, 0, 0, 0}, std::nullopt},
  };
  for (const auto& c : cases) {
    // Each case needs an empty store of its own, so the fixture is built inside the loop.
    // ::testing::Test is abstract, hence the empty TestBody.
    struct : StatsFixture {
      void TestBody() override {}
    } f;
    // No card is shown for these waits, yet they count: lengths are taken from all finished waits,
    // unlike the reclaimed minutes.
    for (auto ms : c.lengths) f.wait("2026-12-15T10:00:00+00:00", ms, /*card_shown=*/false);
    Stats s = f.stats();
    EXPECT_EQ(bucket_counts(s), c.buckets);
    EXPECT_EQ(s.median_wait_ms, c.median);
    EXPECT_EQ(s.waits_in_window, static_cast<std::int64_t>(c.lengths.size()));
  }
}

TEST_F(StatsTest, WaitLengthsLeaveOutOpenOldAndUnreadableWaits) {
  wait("2026-12-16T09:00:00+00:00", 12'000);
  wait("2026-12-16T09:30:00+00:00", std::nullopt);    // still open
  wait("2026-12-09T23:59:59+00:00", 1'000);           // before the seven days
  wait("2026-12-10T00:00:00+00:00", 400'000, false);  // first instant of the window, no card
  // wait-1 is the first row inserted above. With its length unreadable, only the 400,000 ms wait
  // remains in the week; all time adds the one of 1,000 ms.
  ASSERT_TRUE(conn_.execute("UPDATE waits SET duration_ms = 'long' WHERE id = 'wait-1'"));
  Stats s = stats();
  EXPECT_EQ(s.waits_in_window, 1);
  EXPECT_EQ(s.median_wait_ms, 400'000);
  EXPECT_THAT(bucket_counts(s), ElementsAre(0, 0, 0, 0, 0, 1));
  EXPECT_EQ(stats("all").waits_in_window, 2);
}

// 1 of 8 is 12.5% and gives 13, 7 of 8 is 87.5% and gives 88, and 1 of 200 is 0.5% and gives 1.
// The last case shows that a deck with skips alone is still listed.
TEST_F(StatsTest, DonePctRoundsHalvesUp) {
  struct Case {
    int completed, skipped;
    std::int64_t pct;
  } cases[] = {{2, 1, 67}, {1, 1, 50}, {1, 7, 13}, {7, 1, 88}, {1, 199, 1}, {3, 0, 100}, {0, 4, 0}};
  int n = 0;
  for (const auto& c : cases) {
    // The name equals the id, so the list sorted by name comes back in the order of the cases.
    // That holds for up to ten cases, since deck10 would sort before deck2.
    std::string d = "deck" + std::to_string(n++);
    deck(d, d);
    card(d + "-c", d);
    for (int i = 0; i < c.completed; ++i) event(d + "-c", "completed", "2026-12-16T08:00:00Z");
    // Alternates the two kinds of skip, so both have to count for the numbers to match.
    for (int i = 0; i < c.skipped; ++i)
      event(d + "-c", i % 2 ? "tap_skip" : "longpress_skip", "2026-12-16T08:00:00Z");
  }
  Stats s = stats();
  ASSERT_EQ(s.per_deck.size(), std::size(cases));
  for (std::size_t i = 0; i < s.per_deck.size(); ++i) {
    EXPECT_EQ(s.per_deck[i].deck_id, "deck" + std::to_string(i));
    EXPECT_EQ(s.per_deck[i].completed, cases[i].completed);
    EXPECT_EQ(s.per_deck[i].skipped, cases[i].skipped);
    EXPECT_EQ(s.per_deck[i].done_pct, cases[i].pct) << i;
  }
}

TEST_F(StatsTest, PerDeckOrderAndWhatIsLeftOut) {
  deck("n1", "Zeta", "concept");
  deck("n2", "Alpha", "vocab");
  deck("n3", "Beta", "concept");
  deck("stub_x", "Stub", "concept");
  deck("quiet", "Only flipped", "concept");
  for (const char* d : {"n1", "n2", "n3", "stub_x", "quiet"}) card(std::string(d) + "-c", d);
  for (const char* d : {"n1", "n2", "n3", "stub_x"})
    event(std::string(d) + "-c", "completed", "2026-12-15T08:00:00+00:00");
  event("quiet-c", "flipped", "2026-12-15T08:00:00+00:00");
  event("quiet-c", "save_later", "2026-12-15T08:00:00+00:00");
  event("gone-card", "completed", "2026-12-15T08:00:00+00:00");  // card no longer exists
  Stats s = stats();
  std::vector<std::string> names;
  for (const auto& d : s.per_deck) names.push_back(d.deck_name);
  // Usecase sorts before name: the two concept decks come first, Beta before Zeta, and Alpha
  // follows because its usecase is vocab.
  EXPECT_THAT(names, ElementsAre("Beta", "Zeta", "Alpha"));
  EXPECT_EQ(s.completed_total, 3);
  // The plain counts read card_events alone.
  EXPECT_EQ(s.today_completed, 0);
  // The three listed decks, the stub deck and the card that no longer exists each add one
  // completion.
  EXPECT_EQ(s.lifetime_completed, 5);
}

// The week holds three completions and two skips, one of them at the very first instant of the
// window: 3 / 5 = 0.6. All time adds the two older completions, 5 / 7. A missing range, an unknown
// one and ALL in capitals act as week; only the exact word all widens the range.
TEST_F(StatsTest, CompletionRateOverTheChosenRange) {
  deck("d", "Deck");
  card("c", "d");
  for (int i = 0; i < 3; ++i) event("c", "completed", "2026-12-16T08:00:00+00:00");
  event("c", "tap_skip", "2026-12-12T08:00:00+00:00");
  event("c", "longpress_skip", "2026-12-10T00:00:00+00:00");
  event("c", "flipped", "2026-12-16T08:00:00+00:00");
  event("c", "completed", "2026-12-09T23:59:59+00:00");  // eight days ago
  event("c", "completed", "2020-01-01T00:00:00+00:00");
  struct Case {
    std::optional<std::string_view> range;
    std::int64_t completed, skipped;
    double rate;
  } cases[] = {
      {"week", 3, 2, 0.6}, {std::nullopt, 3, 2, 0.6}, {"month", 3, 2, 0.6},
      {"ALL", 3, 2, 0.6},  {"all", 5, 2, 5.0 / 7.0},
  };
  for (const auto& c : cases) {
    Stats s = stats(c.range);
    EXPECT_EQ(s.completed_total, c.completed) << c.range.value_or("none");
    EXPECT_EQ(s.skipped_total, c.skipped);
    EXPECT_DOUBLE_EQ(s.completion_rate, c.rate);
    EXPECT_EQ(s.per_deck.at(0).completed, c.completed);
    EXPECT_EQ(s.lifetime_completed, 5);  // all time whatever the range
  }
}

// Per deck, a card's events count only inside the window, and all cards of a deck add up.
TEST_F(StatsTest, PerDeckCountsEachCardsEventsInsideTheWindow) {
  // In the week c1 has two completions and c2 one skip, so 2 of 3 gives 67. All time adds c1's
  // early skip and c2's completion from 2025, so 3 of 5 gives 60.
  deck("d", "Deck");
  deck("STUB_upper", "Stub in capitals");  // the stub pattern ignores case
  for (const char* c : {"c1", "c2"}) card(c, "d");
  card("s", "STUB_upper");
  event("c1", "completed", "2026-12-16T00:00:00+00:00");
  event("c1", "tap_skip", "2026-12-09T23:59:59.999+00:00");  // a millisecond before the window
  event("c1", "completed", "2026-12-10T00:00:00+00:00");
  event("c2", "longpress_skip", "2026-12-15T23:59:59+00:00");
  event("c2", "completed", "2025-06-01T00:00:00+00:00");
  event("s", "completed", "2026-12-16T08:00:00+00:00");
  struct Case {
    const char* range;
    std::int64_t completed, skipped, pct;
  } cases[] = {{"week", 2, 1, 67}, {"all", 3, 2, 60}};
  for (const auto& c : cases) {
    Stats s = stats(c.range);
    ASSERT_EQ(s.per_deck.size(), 1u) << c.range;
    EXPECT_EQ(s.per_deck[0].deck_id, "d");
    EXPECT_EQ(s.per_deck[0].completed, c.completed) << c.range;
    EXPECT_EQ(s.per_deck[0].skipped, c.skipped) << c.range;
    EXPECT_EQ(s.per_deck[0].done_pct, c.pct) << c.range;
    EXPECT_EQ(s.completed_total, c.completed);
    EXPECT_EQ(s.skipped_total, c.skipped);
    EXPECT_EQ(s.today_completed, 2);  // from midnight, stub decks included
    // Three completions from deck d and one from the stub deck.
    EXPECT_EQ(s.lifetime_completed, 4);
  }
}

// A deck whose name is not text cannot be listed, but its cards' events still count in the totals.
TEST_F(StatsTest, AnUnreadableDeckCountsOnlyInTheTotals) {
  // SQLite keeps a blob as a blob even in a text column, so this name cannot be read as text.
  ASSERT_TRUE(
      conn_.exec("INSERT INTO decks (id, name, usecase, created_at) VALUES ('b', X'4142', "
                 "'vocab', '2026-01-01T00:00:00+00:00');"));
  deck("d", "Deck");
  card("bc", "b");
  card("dc", "d");
  event("bc", "completed", "2026-12-16T08:00:00+00:00");
  event("bc", "tap_skip", "2026-12-16T08:00:00+00:00");
  event("dc", "completed", "2026-12-16T08:00:00+00:00");
  Stats s = stats();
  ASSERT_EQ(s.per_deck.size(), 1u);
  EXPECT_EQ(s.per_deck[0].deck_id, "d");
  // One completion from each deck; the single skip belongs to the unlisted one. The totals can
  // therefore be larger than the sum of the list.
  EXPECT_EQ(s.completed_total, 2);
  EXPECT_EQ(s.skipped_total, 1);
}

TEST_F(StatsTest, MinutesAreTruncatedPerFigure) {
  clock_.set(at("2026-12-20T20:00:00Z"));  // Sunday: the whole week has passed
  for (int day = 14; day <= 20; ++day)
    wait("2026-12-" + std::to_string(day) + "T10:00:00+00:00", 90'000);
  wait("2026-12-14T11:00:00+00:00", 29'999);          // Monday: 119,999 ms in all
  wait("2026-12-14T12:00:00+00:00", 600'000, false);  // no card shown: not reclaimed
  wait("2026-12-13T23:59:59+00:00", 60'000);          // the Sunday before
  Stats s = stats();
  std::vector<std::int64_t> minutes;
  for (const auto& d : s.reclaimed_week) minutes.push_back(d.minutes);
  EXPECT_THAT(minutes, ElementsAre(1, 1, 1, 1, 1, 1, 1));
  // The sum of the seven cut values. The week holds 7 × 90,000 + 29,999 = 659,999 ms, which cut
  // only once would give 10.
  EXPECT_EQ(s.reclaimed_week_total_min, 7);
  EXPECT_EQ(s.reclaimed_today_min, 1);
  EXPECT_EQ(s.cards_today, 1);
  // 90,000 × 7 + 29,999 + 60,000 ms.
  EXPECT_EQ(s.lifetime_reclaimed_min, 11);
}

TEST_F(StatsTest, StarvationFiguresComeFromTheBuffer) {
  for (int i = 0; i < 98; ++i) wait("2026-12-16T08:00:00+00:00", 1'000);
  wait("2026-12-16T08:00:00+00:00", 1'000, true, "starved");
  wait("2026-12-16T08:00:00+00:00", 1'000, false, "no_card");
  ASSERT_TRUE(
      conn_.execute("INSERT INTO buffer_events (id, usecase, event, created_at) VALUES "
                    "('b1', 'serve', 'starvation', '2026-12-16T08:00:00+00:00')"));
  // 98 plain waits, one starved and one no_card make 100 attempts, and 2 / 100 is too high for
  // starvation_slo_ok. The buffer event adds to starvation_events alone.
  Stats s = stats();
  EXPECT_EQ(s.serve_attempts, 100);
  EXPECT_EQ(s.starved_waits, 1);
  EXPECT_EQ(s.no_card_waits, 1);
  EXPECT_EQ(s.starvation_events, 1);
  EXPECT_DOUBLE_EQ(s.starvation_rate, 0.02);
  EXPECT_FALSE(s.starvation_slo_ok);
}

// A statement that fails leaves only its own figures at their defaults.
TEST_F(StatsTest, AMissingTableLeavesTheOtherFiguresIntact) {
  deck("d", "Deck");
  card("c", "d");
  event("c", "completed", "2026-12-16T08:00:00+00:00");
  wait("2026-12-16T08:00:00+00:00", 61'000);

  // Renamed rather than dropped, so that the second half of the test can bring the table back with
  // its row.
  ASSERT_TRUE(conn_.exec("ALTER TABLE card_events RENAME TO gone;"));
  Stats no_events = stats();
  EXPECT_EQ(no_events.completed_total, 0);
  EXPECT_TRUE(no_events.per_deck.empty());
  EXPECT_EQ(no_events.streak_days, 0);
  EXPECT_EQ(no_events.lifetime_completed, 0);
  EXPECT_EQ(no_events.cards_today, 1);
  // Index 2 is Wednesday, the day of the clock; 61,000 ms is cut to 1 minute.
  EXPECT_EQ(no_events.reclaimed_week[2].minutes, 1);
  EXPECT_EQ(no_events.median_wait_ms, 61'000);

  ASSERT_TRUE(conn_.exec("ALTER TABLE gone RENAME TO card_events; DROP TABLE waits;"));
  Stats no_waits = stats();
  EXPECT_EQ(no_waits.cards_today, 0);
  EXPECT_EQ(no_waits.waits_in_window, 0);
  EXPECT_EQ(no_waits.median_wait_ms, std::nullopt);
  // The buckets and the seven days stay in place without any waits, so a reader of the record can
  // count on their number.
  EXPECT_EQ(no_waits.wait_histogram.size(), 6u);
  EXPECT_EQ(no_waits.reclaimed_week.size(), 7u);
  EXPECT_EQ(no_waits.serve_attempts, 0);
  EXPECT_EQ(no_waits.lifetime_completed, 1);
  EXPECT_EQ(no_waits.streak_days, 1);
  // A failed statement does not remove its keys from the JSON either.
  EXPECT_EQ(ordered_json(no_waits).size(), 23u);
}

}  // namespace
}  // namespace zoplin::db::stats
