// The local calendar of the statistics: streaks, the week and day bounds across daylight saving.
#include "db/stats/calendar.hpp"

#include <gmock/gmock.h>

#include "db/stats/stats_fixture.hpp"

namespace zoplin::db::stats {
namespace {

using ::testing::ElementsAre;

std::string days_ago(int n) {
  return util::rfc3339_utc(at("2026-12-16T12:00:00Z") - std::chrono::days(n));
}

TEST(StatsStreak, CountsConsecutiveDaysEndingTodayOrYesterday) {
  struct Case {
    const char* name;
    std::vector<int> completed_days_ago;
    std::int64_t days;
    bool alive;
  } cases[] = {
      {"none", {}, 0, false},
      {"today and yesterday", {0, 1, 1, 0}, 2, true},
      {"yesterday and the day before", {1, 2}, 2, false},
      {"today and two days ago", {0, 2}, 1, true},
      {"newest three days ago", {3, 4, 5}, 0, false},
      {"a gap ends the walk", {1, 2, 3, 5, 6}, 3, false},
      {"a future day only", {-1}, 0, false},
  };
  for (const auto& c : cases) {
    struct : StatsFixture {
      void TestBody() override {}
    } f;
    for (int n : c.completed_days_ago) f.event("c", "completed", days_ago(n));
    f.event("c", "flipped", days_ago(0));  // only completions count
    Stats s = f.stats();
    EXPECT_EQ(s.streak_days, c.days) << c.name;
    EXPECT_EQ(s.streak_alive_today, c.alive) << c.name;
  }
}

TEST_F(StatsFixture, StreakSkipsUnreadableTimesAndStopsAt730Days) {
  ASSERT_TRUE(conn_.exec("BEGIN;"));
  for (int n = 0; n < 800; ++n) event("c", "completed", days_ago(n));
  event("c", "completed", "not a time");
  ASSERT_TRUE(conn_.exec("COMMIT;"));
  Stats s = stats();
  EXPECT_EQ(s.streak_days, 730);
  EXPECT_TRUE(s.streak_alive_today);
}

TEST_F(StatsFixture, StreakUsesLocalDays) {
  // 20:00 UTC yesterday is already today in Tokyo.
  event("c", "completed", "2026-12-15T20:00:00+00:00");
  EXPECT_FALSE(stats().streak_alive_today);
  use_tz("JST-9");
  Stats s = stats();
  EXPECT_TRUE(s.streak_alive_today);
  EXPECT_EQ(s.today_completed, 1);
}

// The streak finds each completion's local day among the days' first instants; these times sit
// on either side of a day's first instant, also where the clocks jump over midnight.
TEST(StatsStreak, DaysChangeAtTheFirstInstantOfEachLocalDay) {
  struct Case {
    const char* name;
    const char* tz;
    const char* now;
    std::vector<const char*> completed;
    std::int64_t days;
    bool alive;
  } cases[] = {
      // Summer time starts at midnight on 4 October: the 4th begins at 01:00 (03:00 UTC).
      {"first second after a skipped midnight",
       "<-03>3<-02>,M10.1.0/0,M2.3.0/0",
       "2026-10-05T15:00:00Z",
       {"2026-10-04T03:00:00Z", "2026-10-05T12:00:00Z"},
       2,
       true},
      {"last second before a skipped midnight",
       "<-03>3<-02>,M10.1.0/0,M2.3.0/0",
       "2026-10-05T15:00:00Z",
       {"2026-10-04T02:59:59Z", "2026-10-05T12:00:00Z"},
       1,
       true},
      // Summer time ends at 01:00 on 15 February, back to 00:00: the 15th begins at the first
      // midnight (02:00 UTC).
      {"first of two midnights",
       "<-03>3<-02>,M10.1.0/0,M2.3.0/1",
       "2026-02-16T15:00:00Z",
       {"2026-02-15T02:00:00Z", "2026-02-16T12:00:00Z"},
       2,
       true},
      {"before the first of two midnights",
       "<-03>3<-02>,M10.1.0/0,M2.3.0/1",
       "2026-02-16T15:00:00Z",
       {"2026-02-15T01:59:59Z", "2026-02-16T12:00:00Z"},
       1,
       true},
      // Central Europe's 23-hour spring day and 25-hour autumn day.
      {"across the spring change",
       "CET-1CEST,M3.5.0,M10.5.0/3",
       "2026-03-30T10:00:00Z",
       {"2026-03-27T23:00:00Z", "2026-03-29T21:59:59Z", "2026-03-29T22:00:00Z"},
       3,
       true},
      {"across the autumn change",
       "CET-1CEST,M3.5.0,M10.5.0/3",
       "2026-10-26T10:00:00Z",
       {"2026-10-23T22:00:00Z", "2026-10-25T22:59:59Z", "2026-10-25T23:00:00Z"},
       3,
       true},
      // A time is read to the millisecond, rounded, as SQLite reads it.
      {"rounds up into today",
       "UTC0",
       "2026-12-16T12:00:00Z",
       {"2026-12-15T23:59:59.9996+00:00"},
       1,
       true},
      {"stays yesterday",
       "UTC0",
       "2026-12-16T12:00:00Z",
       {"2026-12-15T23:59:59.9994+00:00"},
       1,
       false},
  };
  for (const auto& c : cases) {
    struct : StatsFixture {
      void TestBody() override {}
    } f;
    f.use_tz(c.tz);
    f.clock_.set(at(c.now));
    for (const char* t : c.completed) f.event("c", "completed", t);
    Stats s = f.stats();
    EXPECT_EQ(s.streak_days, c.days) << c.name;
    EXPECT_EQ(s.streak_alive_today, c.alive) << c.name;
  }
}

// Times in other forms are read by SQLite's date function, which decides what they mean.
TEST(StatsStreak, TimesInOtherFormsCountAsSQLiteReadsThem) {
  struct Case {
    const char* time;
    bool today;
  } cases[] = {
      {"2026-12-16 08:00:00", true},        // no offset: UTC
      {"2026-12-15T23:30:00-05:00", true},  // another offset
      {"2026-12-16T08:00:00z", true},
      {"2026-12-16t08:00:00Z", false},  // SQLite refuses a lower-case separator
      {"2026-12-16T08:00:60Z", false},  // and a leap second
      {" 2026-12-16T08:00:00Z", false},
      {"2026-12-16T08:00:00+24:00", false},
      {"2026-12-16", true},
  };
  for (const auto& c : cases) {
    struct : StatsFixture {
      void TestBody() override {}
    } f;
    f.event("c", "completed", c.time);
    EXPECT_EQ(f.stats().streak_alive_today, c.today) << c.time;
  }
}

TEST_F(StatsFixture, AFutureCompletionEndsTheStreakWhereverItIs) {
  for (int n = 0; n < 5; ++n) event("c", "completed", days_ago(n));
  EXPECT_EQ(stats().streak_days, 5);
  event("c", "completed", "2031-01-01T00:00:00Z");
  EXPECT_EQ(stats().streak_days, 0);
  EXPECT_FALSE(stats().streak_alive_today);
}

TEST_F(StatsFixture, TodayStartsAtAMidnightSkippedBySummerTime) {
  // Summer time starts at midnight on 4 October: that day begins at 01:00 (03:00 UTC).
  use_tz("<-03>3<-02>,M10.1.0/0,M2.3.0/0");
  clock_.set(at("2026-10-04T15:00:00Z"));
  wait("2026-10-04T02:30:00+00:00", 60'000);  // 23:30 on the 3rd
  wait("2026-10-04T03:00:00+00:00", 60'000);  // 01:00 on the 4th
  Stats s = stats();
  EXPECT_EQ(s.cards_today, 1);
  EXPECT_EQ(s.reclaimed_week[5].minutes, 1);  // Saturday
  EXPECT_EQ(s.reclaimed_week[6].minutes, 1);  // Sunday
}

TEST_F(StatsFixture, TodayStartsAtTheFirstOfTwoMidnights) {
  // Summer time ends at 01:00 on 15 February, back to 00:00: midnight happens twice.
  use_tz("<-03>3<-02>,M10.1.0/0,M2.3.0/1");
  clock_.set(at("2026-02-15T15:00:00Z"));
  wait("2026-02-15T01:30:00+00:00", 60'000);  // 23:30 on the 14th
  wait("2026-02-15T02:30:00+00:00", 60'000);  // 00:30 on the 15th, first time round
  EXPECT_EQ(stats().cards_today, 1);
}

TEST_F(StatsFixture, WeekDaysFollowLocalMidnightsAcrossTheSpringChange) {
  // Central Europe moves to summer time on Sunday 29 March 2026, a day of 23 hours.
  use_tz("CET-1CEST,M3.5.0,M10.5.0/3");
  clock_.set(at("2026-03-29T21:45:00Z"));      // 23:45 on Sunday
  wait("2026-03-22T22:30:00+00:00", 60'000);   // Sunday before, 23:30
  wait("2026-03-22T23:30:00+00:00", 60'000);   // Monday, 00:30
  wait("2026-03-28T22:30:00+00:00", 120'000);  // Saturday, 23:30
  wait("2026-03-28T23:30:00+00:00", 180'000);  // Sunday, 00:30 (winter time)
  wait("2026-03-29T21:30:00+00:00", 240'000);  // Sunday, 23:30 (summer time)
  Stats s = stats();
  std::vector<std::int64_t> minutes;
  for (const auto& d : s.reclaimed_week) minutes.push_back(d.minutes);
  EXPECT_THAT(minutes, ElementsAre(1, 0, 0, 0, 0, 2, 7));
  EXPECT_EQ(s.cards_today, 2);
  // The seven days run from Monday 23 March, local midnight.
  EXPECT_EQ(s.waits_in_window, 4);
}

TEST(StatsCalendar, ParsesOnlyWholeDates) {
  EXPECT_EQ(parse_date("2026-12-16"), Date{std::chrono::year{2026} / 12 / 16});
  for (const char* bad : {"2026-02-30", "2026-1-16", "2026-12-16T", "20261216", "", "2026-12-1x"})
    EXPECT_EQ(parse_date(bad), std::nullopt) << bad;
  EXPECT_EQ(monday_of(Date{std::chrono::year{2026} / 12 / 20}),
            Date{std::chrono::year{2026} / 12 / 14});
  EXPECT_EQ(monday_of(Date{std::chrono::year{2026} / 12 / 14}),
            Date{std::chrono::year{2026} / 12 / 14});
}

}  // namespace
}  // namespace zoplin::db::stats
