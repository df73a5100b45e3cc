// The serving pool: exact under every kind of card write, a uniform fallback draw, and a pool out
// of step with the cards never serving a wrong card.
#include "db/serve_pool.hpp"

#include <map>
#include <random>

#include <gtest/gtest.h>

#include "db/cards.hpp"
#include "support/card_rows.hpp"
#include "support/serve_pool_check.hpp"
#include "support/test_env.hpp"
#include "util/time.hpp"

namespace zoplin::db {
namespace {

using test::add_card;
using test::add_deck;

// Noon is the reference for every due date below: a card due at 11:00 that day is due, one dated
// 2027-01-01 is not.
const util::ManualClock kClock(*util::parse_rfc3339("2026-12-16T12:00:00Z"));
const std::vector<std::string> kNone;

// The connection is a member initialised for each test, so SetUp adds the decks to a new database
// and no test sees another's cards.
class ServePool : public ::testing::Test {
 protected:
  void SetUp() override { test::add_serving_decks(conn_); }
  Conn conn_ = test::memory_db();
};

// Each step runs on what the earlier ones left, so their order is part of the test. The pool of v1
// goes from 4 cards to 3 and 2 as b and d are consumed, to 3 when b returns, to 2 when a gets a
// date, and to 1 when c moves to v2.
TEST_F(ServePool, FollowsEveryWriteOfTheCards) {
  for (const char* id : {"a", "b", "c", "d"}) add_card(conn_, {.id = id, .deck_id = "v1"});
  add_card(conn_, {.id = "e", .deck_id = "v2"});
  add_card(conn_, {.id = "f", .type = "concept", .deck_id = "c1"});
  add_card(conn_, {.id = "g", .deck_id = "v2", .srs_due = "2027-01-01T00:00:00+00:00"});
  add_card(conn_, {.id = "h", .type = "news", .deck_id = "n1", .state = "consumed"});
  test::expect_pool_exact(conn_);
  // Only a to d count here: e is in v2, f in c1, g has a date and h is consumed.
  EXPECT_EQ(read_int(conn_, "SELECT n FROM serve_pool_sizes WHERE deck_id = 'v1'"), 4);
  for (const char* step : {
           "UPDATE cards SET state = 'consumed' WHERE id = 'b'",  // a middle slot leaves
           "UPDATE cards SET state = 'consumed' WHERE id = 'd'",  // the last slot leaves
           "UPDATE cards SET state = 'ready' WHERE id IN ('b', 'h')",
           "UPDATE cards SET srs_due = '2027-01-01T00:00:00+00:00' WHERE id = 'a'",
           "UPDATE cards SET srs_due = NULL, state = 'ready' WHERE id = 'g'",
           "UPDATE cards SET deck_id = 'v2' WHERE id = 'c'",
           "UPDATE cards SET type = 'concept', deck_id = 'c1' WHERE id = 'e'",
           "UPDATE cards SET id = 'e2' WHERE id = 'e'",
           "UPDATE cards SET state = 'ready'",
           "UPDATE cards SET front = 'changed' WHERE id = 'b'",
           // A REPLACE deletes the old row without the delete trigger.
           "INSERT OR REPLACE INTO cards (id, type, deck_id, front, back, created_at) VALUES "
           "('b', 'concept', 'c1', 'f', 'b', 'x')",
           "INSERT OR REPLACE INTO cards (id, type, deck_id, front, back, state, created_at) "
           "VALUES ('c', 'vocab', 'v2', 'f', 'b', 'consumed', 'x')",
           "DELETE FROM cards WHERE id = 'f'",
           "UPDATE cards SET state = 'suppressed' WHERE type = 'vocab'",
           "DELETE FROM cards WHERE type = 'news' AND state = 'ready'",
           "DELETE FROM cards",
       }) {
    SCOPED_TRACE(step);
    ASSERT_TRUE(conn_.exec(step));
    test::expect_pool_exact(conn_);
  }
  // Once the last card is gone the size rows must be gone too, not left behind at zero.
  EXPECT_EQ(read_int(conn_, "SELECT COUNT(*) FROM serve_pool"), 0);
  EXPECT_EQ(read_int(conn_, "SELECT COUNT(*) FROM serve_pool_sizes"), 0);
}

// Serves, the put-backs of completion and skip, new cards and deletions in a random mix.
TEST_F(ServePool, StaysExactUnderAMixOfServesAndPutBacks) {
  // The fixed seed, with plain remainders instead of a library distribution, gives the same
  // sequence of operations on every run, so a reported operation number can be reproduced.
  std::mt19937 rng(7);
  // Read in parallel with the types below: one index picks a deck and the type that fits it, such
  // as 2 for c1 and concept.
  const char* decks[] = {"v1", "v2", "c1", "n1"};
  const char* types[] = {"vocab", "vocab", "concept", "news"};
  for (int i = 0; i < 400; ++i) {
    // Only 40 ids for 400 operations, so inserts, updates and deletes keep meeting the same cards.
    std::string id = "card-" + std::to_string(rng() % 40);
    int deck = static_cast<int>(rng() % 4);
    switch (rng() % 6) {
      case 0:
        (void)conn_.execute(
            "INSERT OR IGNORE INTO cards (id, type, deck_id, front, back, created_at) VALUES "
            "(?1, ?2, ?3, 'f', 'b', 'x')",
            id, types[deck], decks[deck]);
        break;
      case 1:
        (void)cards::serve_any(conn_, kNone, kClock);
        break;
      case 2:
        (void)cards::serve_card(conn_, kNone, kClock);
        break;
      case 3:
        // Half of the put-backs carry a date one hour before the clock, the others none. An id
        // that has no card updates no row, which still counts as success.
        ASSERT_TRUE(conn_.execute(
            "UPDATE cards SET state = 'ready', srs_due = ?1 WHERE id = ?2",
            rng() % 2 ? std::optional<std::string>("2026-12-16T11:00:00Z") : std::nullopt, id));
        break;
      case 4:
        // The state stays as it is, so this clears the date of ready and consumed cards alike.
        ASSERT_TRUE(conn_.execute("UPDATE cards SET srs_due = NULL WHERE id = ?1", id));
        break;
      default:
        ASSERT_TRUE(conn_.execute("DELETE FROM cards WHERE id = ?1", id));
    }
    test::expect_pool_exact(conn_);
    // A failure inside the helper does not end this test by itself; stopping here names the first
    // operation that broke the pool.
    if (HasFailure()) FAIL() << "after operation " << i;
  }
}

// Uniform means per card, not per deck: choosing a deck first would serve each of the two c1 cards
// about 1250 times in 5000, well outside 1000 ± 170.
TEST_F(ServePool, FallbackDrawIsUniformOverTheServableCards) {
  for (const char* id : {"v1-a", "v1-b", "v1-c"}) add_card(conn_, {.id = id, .deck_id = "v1"});
  add_card(conn_, {.id = "v2-a", .deck_id = "v2"});
  for (const char* id : {"c1-a", "c1-b"})
    add_card(conn_, {.id = id, .type = "concept", .deck_id = "c1"});
  add_card(conn_, {.id = "n1-a", .type = "news", .deck_id = "n1"});
  // Disabling v2 and excluding news leaves five of the seven cards.
  test::store_disabled_decks(conn_, R"(["v2"])");
  const std::vector<std::string> no_news{"news"};
  std::map<std::string, int> served;
  const int trials = 5000;
  for (int i = 0; i < trials; ++i) {
    // Makes the card consumed by the previous draw ready again, so every draw chooses among the
    // same five.
    ASSERT_TRUE(conn_.execute("UPDATE cards SET state = 'ready' WHERE state = 'consumed'"));
    auto card = cards::serve_any(conn_, no_news, kClock);
    ASSERT_TRUE(card);
    ++served[card->id];
  }
  // Five servable cards: Binomial(5000, 0.2) each; 170 is six standard deviations.
  EXPECT_EQ(served.size(), 5u);
  for (const char* id : {"v1-a", "v1-b", "v1-c", "c1-a", "c1-b"})
    EXPECT_NEAR(served[id], trials / 5, 170) << id;
}

// A pool that lost its rows, renumbered its slots, or kept a card that is no longer undated: the
// serve falls back to the full search and still hands out only servable cards.
TEST_F(ServePool, APoolOutOfStepStillServesOnlyServableCards) {
  for (const char* broken : {
           "DELETE FROM serve_pool",
           "UPDATE serve_pool SET slot = slot + 10",
           "DROP TRIGGER cards_pool_update; UPDATE cards SET srs_due = '2027-01-01T00:00:00Z' "
           "WHERE id = 'later'",
       }) {
    SCOPED_TRACE(broken);
    // A new database for each breakage, since one of them drops a trigger and would spoil the next
    // case.
    Conn conn = test::memory_db();
    add_deck(conn, "v1", "vocab");
    add_card(conn, {.id = "later", .deck_id = "v1"});
    add_card(conn, {.id = "now", .deck_id = "v1"});
    ASSERT_TRUE(conn.exec(broken));
    // True only for the third breakage, where "later" is due after the clock. In the other two
    // both cards are servable and either id is right.
    bool dated = std::string(broken).find("srs_due") != std::string::npos;
    // Repeated because the draw is random: if "later" were served half the time, 20 rounds would
    // miss it about once in a million runs.
    for (int i = 0; i < 20; ++i) {
      ASSERT_TRUE(conn.execute("UPDATE cards SET state = 'ready'"));
      auto card = cards::serve_any(conn, kNone, kClock);
      ASSERT_TRUE(card);
      if (dated) {
        EXPECT_EQ(card->id, "now");
      }
    }
  }
}

}  // namespace
}  // namespace zoplin::db
