// Card serving: due cards first, random decks, news order, disabled decks and consumption.
#include "db/cards.hpp"

#include <map>
#include <set>

#include <gtest/gtest.h>

#include "support/card_rows.hpp"
#include "support/test_env.hpp"
#include "util/time.hpp"

namespace zoplin::db::cards {
namespace {

using namespace std::chrono_literals;
using test::add_card;
using test::add_deck;

// A fixed time, so whether a card is due depends on the offsets in each test and not on when it
// runs.
const util::SysTime kNow = *util::parse_rfc3339("2026-12-16T12:00:00Z");

// The time that far from kNow as stored text; a negative offset lies in the past, so at(-60s) is
// due and at(60s) is not.
std::string at(std::chrono::seconds offset) { return util::rfc3339_utc(kNow + offset); }

// Each test gets its own in-memory database with the decks already added. Serving a card consumes
// it, so repeated calls on the same fixture reveal the order in which cards are chosen, and an
// empty result means none is left to serve.
class Serving : public ::testing::Test {
 protected:
  void SetUp() override { test::add_serving_decks(conn_); }
  // The argument lists the kinds to leave out, not the ones wanted.
  std::optional<ServedCard> serve(std::vector<std::string> excluded) {
    return serve_card(conn_, excluded, clock_);
  }
  std::optional<std::string> serve_id(std::vector<std::string> excluded) {
    auto card = serve(std::move(excluded));
    return card ? std::optional(card->id) : std::nullopt;
  }
  void set_disabled(const std::string& value) {
    ASSERT_TRUE(
        conn_.execute("UPDATE settings SET value = ?1 WHERE key = 'disabled_decks'", value));
  }

  Conn conn_ = test::memory_db();
  util::ManualClock clock_{kNow};
  // Named for what remains: with news and concept excluded, only vocab can be served.
  const std::vector<std::string> only_vocab_{"news", "concept"};
};

TEST_F(Serving, RecordKeepsFieldOrderAndMapSortsKeys) {
  add_card(conn_, {.id = "a", .deck_id = "v1"});
  auto card = serve(only_vocab_);
  ASSERT_TRUE(card);
  // The record keeps its fields in a set order while the map sorts them by key. Both write missing
  // values as null instead of dropping the field.
  EXPECT_EQ(util::jsonx::dump(to_record(*card)),
            R"({"id":"a","type":"vocab","deck_id":"v1","front":"front a","back":"back a",)"
            R"("source_url":null,"category":null})");
  EXPECT_EQ(util::jsonx::dump(to_map(*card)),
            R"({"back":"back a","category":null,"deck_id":"v1","front":"front a","id":"a",)"
            R"("source_url":null,"type":"vocab"})");
}

TEST_F(Serving, NewsCardsCarryLinkAndCategory) {
  add_card(conn_, {.id = "n", .type = "news", .deck_id = "n1"});
  ASSERT_TRUE(conn_.execute(
      "UPDATE cards SET source_url = 'https://example.com/x', category = 'tech' WHERE id = 'n'"));
  auto card = serve({"vocab", "concept"});
  ASSERT_TRUE(card);
  EXPECT_EQ(card->source_url, "https://example.com/x");
  EXPECT_EQ(card->category, "tech");
}

TEST_F(Serving, EveryKindExcludedServesNothing) {
  add_card(conn_, {.id = "a", .deck_id = "v1"});
  EXPECT_FALSE(serve({"news", "vocab", "concept"}));
  EXPECT_FALSE(serve_any(conn_, std::vector<std::string>{"news", "vocab", "concept"}, clock_));
  // A call that serves nothing must not consume the card either.
  EXPECT_EQ(test::card_state(conn_, "a"), "ready");
}

TEST_F(Serving, DueCardBeatsUndatedAndFutureCardWaits) {
  add_card(conn_, {.id = "undated", .deck_id = "v1"});
  add_card(conn_, {.id = "future", .deck_id = "v1", .srs_due = at(60s)});
  add_card(conn_, {.id = "due-late", .deck_id = "v2", .srs_due = at(-60s)});
  add_card(conn_, {.id = "due-early", .deck_id = "v2", .srs_due = at(-3600s)});
  // Both due cards come before the undated one, the earliest due time first: 3600 s ago, then 60 s
  // ago.
  EXPECT_EQ(serve_id(only_vocab_), "due-early");
  EXPECT_EQ(serve_id(only_vocab_), "due-late");
  EXPECT_EQ(serve_id(only_vocab_), "undated");
  // One card is still ready, but its due time is 60 s ahead, so it is held back instead of being
  // served as a last resort.
  EXPECT_EQ(serve_id(only_vocab_), std::nullopt);
  // Moves the clock one second past the due time, after which the same card is served.
  clock_.advance(61s);
  EXPECT_EQ(serve_id(only_vocab_), "future");
}

// The limit is inclusive: a due time equal to the clock's time already counts as due.
TEST_F(Serving, DueAtExactlyNowIsServed) {
  add_card(conn_, {.id = "now", .deck_id = "v1", .srs_due = at(0s)});
  EXPECT_EQ(serve_id(only_vocab_), "now");
}

TEST_F(Serving, ServedCardIsConsumedAndNeverServedTwice) {
  add_card(conn_, {.id = "only", .type = "concept", .deck_id = "c1"});
  EXPECT_EQ(serve_id({}), "only");
  EXPECT_EQ(test::card_state(conn_, "only"), "consumed");
  EXPECT_EQ(serve_id({}), std::nullopt);
  EXPECT_FALSE(serve_any(conn_, std::vector<std::string>{}, clock_));
}

TEST_F(Serving, SuppressedAndConsumedCardsAreNotServed) {
  add_card(conn_, {.id = "a", .deck_id = "v1"});
  add_card(conn_, {.id = "b", .deck_id = "v1", .state = "consumed"});
  ASSERT_TRUE(suppress_card(conn_, "a"));
  EXPECT_EQ(test::card_state(conn_, "a"), "suppressed");
  EXPECT_FALSE(serve({}));
  EXPECT_FALSE(serve_any(conn_, std::vector<std::string>{}, clock_));
}

TEST_F(Serving, NewsComesNewestFirst) {
  // Added in the order old, new, mid, so neither insertion order nor its reverse would give the
  // expected result.
  add_card(conn_, {.id = "old", .type = "news", .deck_id = "n1", .created_at = at(-7200s)});
  add_card(conn_, {.id = "new", .type = "news", .deck_id = "n1", .created_at = at(-60s)});
  add_card(conn_, {.id = "mid", .type = "news", .deck_id = "n1", .created_at = at(-3600s)});
  std::vector<std::string> only_news{"vocab", "concept"};
  EXPECT_EQ(serve_id(only_news), "new");
  EXPECT_EQ(serve_id(only_news), "mid");
  EXPECT_EQ(serve_id(only_news), "old");
}

// A news card skipped with a tap comes back with a due time; once due it goes before news that is
// newer but undated.
TEST_F(Serving, ADueTapSkippedNewsCardGoesBeforeNewerUndatedNews) {
  add_card(conn_, {.id = "skipped",
                   .type = "news",
                   .deck_id = "n1",
                   .srs_due = at(-60s),
                   .created_at = at(-7200s)});
  add_card(conn_, {.id = "newer", .type = "news", .deck_id = "n1", .created_at = at(-60s)});
  add_card(conn_, {.id = "not-yet",
                   .type = "news",
                   .deck_id = "n1",
                   .srs_due = at(60s),
                   .created_at = at(-30s)});
  std::vector<std::string> only_news{"vocab", "concept"};
  EXPECT_EQ(serve_id(only_news), "skipped");
  EXPECT_EQ(serve_id(only_news), "newer");
  // The card not yet due is the newest of the three, but its future due time keeps it back even
  // when nothing else is left.
  EXPECT_EQ(serve_id(only_news), std::nullopt);
}

// The due-card statement fails once (the trigger aborts it, keeping its own count): the general
// statement of the same kind still serves, due card first.
TEST_F(Serving, AFailingDueStatementFallsThroughToTheGeneralOne) {
  add_card(conn_, {.id = "due", .deck_id = "v1", .srs_due = at(-60s)});
  add_card(conn_, {.id = "undated", .deck_id = "v1"});
  // RAISE(FAIL) stops the statement but keeps the changes made before it, so the counter stays at
  // 0 and the trigger fires only once. With ABORT the counter would be rolled back and the next
  // statement would fail too.
  ASSERT_TRUE(conn_.exec(
      "CREATE TABLE fail_once (n INTEGER); INSERT INTO fail_once VALUES (1);"
      "CREATE TRIGGER due_fails BEFORE UPDATE ON cards WHEN (SELECT n FROM fail_once) = 1 "
      "BEGIN UPDATE fail_once SET n = 0; SELECT RAISE(FAIL, 'injected'); END;"));
  EXPECT_EQ(serve_id({"news", "concept"}), "due");
  EXPECT_EQ(db::read_int(conn_, "SELECT n FROM fail_once"), 0);  // the due statement did fail
  EXPECT_EQ(serve_id({"news", "concept"}), "undated");
}

// The deck is drawn first and the card within it second. A draw over all 101 cards would pick the
// small deck about 10 times in 1000 instead of about 500.
TEST_F(Serving, EachDeckIsEquallyLikelyWhateverItsSize) {
  for (int i = 0; i < 100; ++i)
    add_card(conn_, {.id = "big-" + std::to_string(i), .deck_id = "v1"});
  add_card(conn_, {.id = "small", .deck_id = "v2"});
  int small = 0;
  const int trials = 1000;
  for (int i = 0; i < trials; ++i) {
    // Makes the card served in the last trial ready again, so each trial starts with both decks
    // full.
    ASSERT_TRUE(conn_.execute("UPDATE cards SET state = 'ready'"));
    auto card = serve(only_vocab_);
    ASSERT_TRUE(card);
    small += card->deck_id == "v2";
  }
  // Binomial(1000, 0.5): these bounds are more than six standard deviations out.
  EXPECT_GT(small, 400);
  EXPECT_LT(small, 600);
}

TEST_F(Serving, DisabledDecksAreHonouredAndMalformedValuesDisableNothing) {
  // A value that isn't an array disables nothing. Within an array the strings count and other
  // elements are skipped, so [1,"v1"] still disables v1.
  struct Case {
    std::optional<std::string> stored;  // nothing: no row
    bool v1_served;
  } cases[] = {
      {"[]", true},       {R"(["v1"])", false}, {R"(["x","v1"])", false},  {std::nullopt, true},
      {"null", true},     {"[null]", true},     {R"([null,"v1"])", false}, {R"([1,"v1"])", false},
      {"not json", true}, {R"("v1")", true},    {R"({"v1":true})", true},
  };
  // Deck v1 holds an undated and a due card, so a disabled deck must be respected on both paths;
  // c1 stays enabled and shows that serving still works.
  add_card(conn_, {.id = "v1-card", .deck_id = "v1"});
  add_card(conn_, {.id = "v1-due", .deck_id = "v1", .srs_due = at(-60s)});
  add_card(conn_, {.id = "c1-card", .type = "concept", .deck_id = "c1"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.value_or("(no row)"));
    test::store_disabled_decks(conn_, c.stored);
    for (int op = 0; op < 2; ++op) {
      ASSERT_TRUE(conn_.execute("UPDATE cards SET state = 'ready'"));
      std::set<std::string> served;
      // Three cards exist and each draw consumes one, so three draws collect everything that can
      // be served, whatever the random order. With v1 disabled, two of them come back empty.
      for (int i = 0; i < 3; ++i) {
        auto card =
            op == 0 ? serve({"news"}) : serve_any(conn_, std::vector<std::string>{"news"}, clock_);
        if (card) served.insert(card->id);
      }
      std::set<std::string> want{"c1-card"};
      if (c.v1_served) want.insert({"v1-card", "v1-due"});
      EXPECT_EQ(served, want) << (op == 0 ? "serve_card" : "serve_any");
    }
  }
}

TEST_F(Serving, FallbackTakesEarliestDueOfAnyKindThenUndated) {
  add_card(conn_, {.id = "vocab-undated", .deck_id = "v1"});
  add_card(conn_, {.id = "news-due", .type = "news", .deck_id = "n1", .srs_due = at(-60s)});
  add_card(conn_, {.id = "concept-due", .type = "concept", .deck_id = "c1", .srs_due = at(-600s)});
  add_card(conn_, {.id = "vocab-due", .deck_id = "v1", .srs_due = at(-30s)});
  std::vector<std::string> none;
  EXPECT_EQ(serve_any(conn_, none, clock_)->id, "concept-due");
  // The news card was due earlier, 60 s ago against 30 s, but its kind is excluded here, so the
  // vocab card goes first. The news card is still there for the next call.
  EXPECT_EQ(serve_any(conn_, std::vector<std::string>{"news"}, clock_)->id, "vocab-due");
  EXPECT_EQ(serve_any(conn_, none, clock_)->id, "news-due");
  EXPECT_EQ(serve_any(conn_, none, clock_)->id, "vocab-undated");
  EXPECT_FALSE(serve_any(conn_, none, clock_));
}

// Without the table the statements fail, and the callers get an empty result or false.
TEST_F(Serving, FailingStatementsServeNothing) {
  ASSERT_TRUE(conn_.exec("DROP TABLE cards;"));
  EXPECT_FALSE(serve({}));
  EXPECT_FALSE(serve_any(conn_, std::vector<std::string>{}, clock_));
  EXPECT_FALSE(suppress_card(conn_, "a"));
}

TEST(KindOrder, IsAShuffledPermutationOfTheKindsNotExcluded) {
  std::map<CardKind, int> first;
  std::set<std::vector<CardKind>> orders;
  // The odd seeds from 1 to 5999, 3000 in all, since shuffle_seed gives odd values. They are
  // fixed, so the counts below are the same in every run.
  for (std::uint64_t seed = 1; seed < 6001; seed += 2) {
    auto kinds = candidate_kinds({}, seed);
    // Compared as multisets, so a kind that appears twice fails the check as well as one that is
    // missing.
    ASSERT_EQ(std::multiset<CardKind>(kinds.begin(), kinds.end()),
              (std::multiset<CardKind>{CardKind::news, CardKind::vocab, CardKind::domain}));
    ++first[kinds[0]];
    orders.insert(kinds);
  }
  // Three kinds can be ordered in 3! = 6 ways, and each must turn up.
  EXPECT_EQ(orders.size(), 6u);
  // With 3000 seeds and three kinds, each should come first about 1000 times.
  for (auto [kind, n] : first) EXPECT_NEAR(n, 1000, 150) << to_text(kind);

  // Only the exact stored name excludes a kind: "bogus" and "Vocab" match none, so vocab stays.
  std::vector<std::string> no_news{"news", "bogus", "Vocab"};
  auto two = candidate_kinds(no_news, 12345);
  EXPECT_EQ(std::set<CardKind>(two.begin(), two.end()),
            (std::set<CardKind>{CardKind::vocab, CardKind::domain}));
  EXPECT_TRUE(candidate_kinds(std::vector<std::string>{"news", "vocab", "concept"}, 7).empty());
}

TEST(KindOrder, SeedIsOddNanosecondsOrAConstantBeforeTheEpoch) {
  // The lowest bit is set: 1000 becomes 1001, and 1001 is odd already and stays as it is. The seed
  // is therefore never zero.
  EXPECT_EQ(shuffle_seed(util::SysTime(std::chrono::nanoseconds(1000))), 1001u);
  EXPECT_EQ(shuffle_seed(util::SysTime(std::chrono::nanoseconds(1001))), 1001u);
  EXPECT_EQ(shuffle_seed(util::SysTime(std::chrono::nanoseconds(-5))), 0x9E3779B97F4A7C15ULL);
}

}  // namespace
}  // namespace zoplin::db::cards
