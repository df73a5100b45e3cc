// Starvation counts: serve attempts, failed serves and their rate.
#include "db/stats/starvation.hpp"

#include <gtest/gtest.h>

#include "support/test_env.hpp"

namespace zoplin::db::stats {
namespace {

// Checks starvation_stats on an in-memory store that wait() and buffer_event() fill directly.
// Attempts, failed serves and the rate come from waits alone, while starvation_events comes from
// buffer_events alone, so the tests can vary or drop one table and expect the other's figures to
// hold. Both helpers number their ids from rows_, which keeps the keys unique within a test.
class StarvationTest : public ::testing::Test {
 protected:
  // A null outcome is stored as SQL NULL, which stands for a wait without a result yet.
  void wait(int card_shown, const char* outcome) {
    ASSERT_TRUE(
        conn_.execute("INSERT INTO waits (id, session_id, source, started_at, card_shown, "
                      "outcome) VALUES (?1, 's', 'codex', '2026-12-16T08:00:00+00:00', ?2, "
                      "?3)",
                      "wait-" + std::to_string(++rows_), card_shown,
                      outcome ? std::optional<std::string>(outcome) : std::nullopt));
  }
  void buffer_event(const char* event) {
    ASSERT_TRUE(
        conn_.execute("INSERT INTO buffer_events (id, usecase, event, created_at) VALUES "
                      "(?1, 'serve', ?2, '2026-12-16T08:00:00+00:00')",
                      "b" + std::to_string(++rows_), event));
  }

  db::Conn conn_ = test::memory_db();
  int rows_ = 0;
};

TEST_F(StarvationTest, EmptyStoreHasNoAttemptsAndRateZero) {
  StarvationStats s = starvation_stats(conn_);
  EXPECT_EQ(s.serve_attempts, 0);
  EXPECT_EQ(s.starved_waits, 0);
  EXPECT_EQ(s.no_card_waits, 0);
  EXPECT_EQ(s.starvation_events, 0);
  EXPECT_EQ(s.starvation_rate, 0.0);
}

TEST_F(StarvationTest, AttemptsAreWaitsWithACardOrAFailedServe) {
  // 97 open waits with a card, one returned, one starved and one no_card make 100 attempts; the
  // two failures give 2 / 100 = 0.02.
  for (int i = 0; i < 97; ++i) wait(1, nullptr);
  wait(1, "returned");
  wait(1, "starved");
  wait(0, "no_card");
  wait(0, "dnd");    // never asked for a card
  wait(0, nullptr);  // still open, no card yet
  buffer_event("starvation");
  buffer_event("starvation");
  buffer_event("refill_ok");
  StarvationStats s = starvation_stats(conn_);
  EXPECT_EQ(s.serve_attempts, 100);
  EXPECT_EQ(s.starved_waits, 1);
  EXPECT_EQ(s.no_card_waits, 1);
  EXPECT_EQ(s.starvation_events, 2);
  EXPECT_DOUBLE_EQ(s.starvation_rate, 0.02);
}

TEST_F(StarvationTest, AFailingCountIsZeroAndTheOthersStand) {
  wait(0, "no_card");
  buffer_event("starvation");
  ASSERT_TRUE(conn_.exec("DROP TABLE buffer_events;"));
  StarvationStats s = starvation_stats(conn_);
  // The rate stays at 1 / 1, because the lost table plays no part in it.
  EXPECT_EQ(s.starvation_events, 0);
  EXPECT_EQ(s.serve_attempts, 1);
  EXPECT_EQ(s.starvation_rate, 1.0);

  ASSERT_TRUE(conn_.exec("DROP TABLE waits;"));
  // With no attempts left to divide by, the rate falls back to 0.
  s = starvation_stats(conn_);
  EXPECT_EQ(s.serve_attempts, 0);
  EXPECT_EQ(s.starvation_rate, 0.0);
}

}  // namespace
}  // namespace zoplin::db::stats
