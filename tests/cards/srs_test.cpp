// Spaced repetition: the vocabulary ladder, the flat concept delay, and news left alone.
#include "cards/srs.hpp"

#include <gtest/gtest.h>

#include "support/card_rows.hpp"
#include "support/test_env.hpp"
#include "util/time.hpp"

namespace zoplin::cards {
namespace {

using namespace std::chrono_literals;

// Completing a card sets its next due date from its type and from srs_interval, the count of
// completions so far, and these tests check that delay against a manual clock starting at this
// time. Most go through complete(), which consumes the card, schedules it and measures the delay;
// news and error cases call schedule_after_complete directly, because complete() expects the card
// to end up ready.
const util::SysTime kNow = *util::parse_rfc3339("2026-12-16T12:00:00Z");

class Repetition : public ::testing::Test {
 protected:
  void SetUp() override {
    test::add_deck(conn_, "d", "vocab");
    // Each card's id is its kind, so the helpers can be called with the kind's name.
    for (const char* kind : {"vocab", "concept", "news"})
      test::add_card(conn_, {.id = kind, .type = kind, .deck_id = "d", .state = "consumed"});
  }
  std::optional<std::string> due(const char* id) {
    return db::read_text(conn_, "SELECT srs_due FROM cards WHERE id = ?1", id);
  }
  std::int64_t interval(const char* id) {
    return db::read_int(conn_, "SELECT srs_interval FROM cards WHERE id = ?1", id).value_or(-1);
  }
  // Completes the card (after serving it, so it is consumed) and returns the delay to its due date.
  std::chrono::nanoseconds complete(const char* id) {
    EXPECT_TRUE(conn_.execute("UPDATE cards SET state = 'consumed' WHERE id = ?1", id));
    EXPECT_TRUE(schedule_after_complete(conn_, id, clock_));
    EXPECT_EQ(test::card_state(conn_, id), "ready");
    // A missing due date parses as nothing and gives -1ns, which matches no expected delay.
    auto when = util::parse_rfc3339(due(id).value_or(""));
    return when ? *when - clock_.now() : std::chrono::nanoseconds(-1);
  }

  db::Conn conn_ = test::memory_db();
  util::ManualClock clock_{kNow};
};

TEST_F(Repetition, VocabularyClimbsTheLadder) {
  // The last step repeats: the sixth completion again gives 30 days, while the count still rises
  // to 6.
  for (auto days : {1, 3, 7, 16, 30, 30}) {
    EXPECT_EQ(complete("vocab"), std::chrono::hours(24 * days));
    clock_.advance(std::chrono::hours(24 * days));
  }
  EXPECT_EQ(interval("vocab"), 6);
}

TEST_F(Repetition, ConceptStaysAtThreeDaysWhileItsCountGrows) {
  EXPECT_EQ(complete("concept"), 72h);
  clock_.advance(72h);
  EXPECT_EQ(complete("concept"), 72h);
  EXPECT_EQ(interval("concept"), 2);
}

TEST_F(Repetition, NewsIsNeverRescheduled) {
  EXPECT_TRUE(schedule_after_complete(conn_, "news", clock_));
  EXPECT_EQ(test::card_state(conn_, "news"), "consumed");
  EXPECT_EQ(due("news"), std::nullopt);
  EXPECT_EQ(interval("news"), 0);
}

// "News" in another case is not the news kind, so the card is rescheduled, after 1 day and then 3.
TEST_F(Repetition, AStoredTypeOfNoKnownKindClimbsTheLadder) {
  test::add_card(conn_, {.id = "odd", .type = "News", .deck_id = "d", .state = "consumed"});
  EXPECT_EQ(complete("odd"), 24h);
  EXPECT_EQ(complete("odd"), 72h);
  EXPECT_EQ(interval("odd"), 2);
}

TEST_F(Repetition, OddStoredCountsGetTheLongestStep) {
  // A negative count, the count 4 that is just reaching the last step, and the largest integer all
  // give 30 days.
  for (std::int64_t stored : {std::int64_t{-3}, std::int64_t{4}, INT64_MAX}) {
    ASSERT_TRUE(conn_.execute("UPDATE cards SET srs_interval = ?1 WHERE id = 'vocab'", stored));
    EXPECT_EQ(complete("vocab"), std::chrono::hours(24 * 30)) << stored;
  }
  // The count stops at the maximum instead of overflowing.
  EXPECT_EQ(interval("vocab"), INT64_MAX);
}

TEST_F(Repetition, UnknownCardChangesNothingAndDatabaseErrorsAreReturned) {
  // A missing card counts as success, not as an error.
  EXPECT_TRUE(schedule_after_complete(conn_, "missing", clock_));
  ASSERT_TRUE(
      conn_.exec("CREATE TRIGGER no_write BEFORE UPDATE ON cards "
                 "BEGIN SELECT RAISE(ABORT, 'read-only'); END;"));
  EXPECT_FALSE(schedule_after_complete(conn_, "vocab", clock_));
  // The aborted update left no due date behind.
  EXPECT_EQ(due("vocab"), std::nullopt);
  ASSERT_TRUE(conn_.exec("DROP TABLE cards;"));
  EXPECT_FALSE(schedule_after_complete(conn_, "vocab", clock_));
}

}  // namespace
}  // namespace zoplin::cards
