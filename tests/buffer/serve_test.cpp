// Serving for a wait: the wait row, the starvation record and fallback, and the kicks after.
#include "buffer/serve.hpp"

#include <functional>

#include <gtest/gtest.h>

#include "db/db.hpp"
#include "support/card_rows.hpp"
#include "support/refill_app.hpp"

namespace zoplin::buffer {
namespace {

struct WaitRow {
  std::int64_t card_shown;
  std::optional<std::string> card_id;
  std::optional<std::string> outcome;
  bool operator==(const WaitRow&) const = default;
};

class ServeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto conn = h_.db().conn();
    test::add_deck(*conn, "gen_vocab", "vocab");
    ASSERT_TRUE(conn->execute(
        "INSERT INTO waits (id, session_id, source, started_at) VALUES ('wait-1', 's', "
        "'claude_code', '2026-12-16T08:00:00+00:00')"));
  }
  void vocab_card(const std::string& id) {
    auto conn = h_.db().conn();
    test::add_card(*conn, {.id = id, .deck_id = "gen_vocab"});
  }
  WaitRow wait_row() {
    auto conn = h_.db().conn();
    auto stmt = conn->query("SELECT card_shown, card_id, outcome FROM waits WHERE id = 'wait-1'");
    EXPECT_TRUE(stmt && *stmt->step());
    return {stmt->int64(0), stmt->text(1), stmt->text(2)};
  }

  test::RefillApp h_;
};

// Makes the next `n` card updates that find a row skip it, as a failing per-kind statement
// would: the serve finds nothing and only the fallback's statement gets the card.
constexpr const char* kSkipUpdates =
    "CREATE TABLE skips (n INTEGER); INSERT INTO skips VALUES (1);"
    "CREATE TRIGGER skip_update BEFORE UPDATE ON cards WHEN (SELECT n FROM skips) > 0 BEGIN "
    "UPDATE skips SET n = n - 1; SELECT RAISE(IGNORE); END;";

TEST_F(ServeTest, OutcomesOfAServe) {
  struct Case {
    const char* name;
    std::function<void()> setup;
    std::vector<std::string> excluded;
    std::optional<std::string> card;
    WaitRow row;
    const char* starvation;  // detail of the one starvation row, or null for none
  } cases[] = {
      {"ready card of an enabled kind",
       [&] { vocab_card("v1"); },
       {},
       "v1",
       {1, "v1", {}},
       nullptr},
      {"only a switched-off kind has cards",
       [&] { vocab_card("v1"); },
       {"vocab"},
       {},
       {0, {}, "no_card"},
       R"({"counts":{"concept":0,"news":0,"vocab":1},"source":"claude_code"})"},
      {"no card at all",
       [] {},
       {},
       {},
       {0, {}, "no_card"},
       R"({"counts":{"concept":0,"news":0,"vocab":0},"source":"claude_code"})"},
      {"only the fallback finds the card",
       [&] {
         vocab_card("v1");
         h_.sql(kSkipUpdates);
       },
       {},
       "v1",
       {1, "v1", "starved"},
       R"({"counts":{"concept":0,"news":0,"vocab":1},"source":"claude_code"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    h_.sql(
        "DELETE FROM cards; DELETE FROM buffer_events; DROP TRIGGER IF EXISTS skip_update; "
        "DROP TABLE IF EXISTS skips; UPDATE waits SET card_shown = 0, card_id = NULL, "
        "outcome = NULL;");
    c.setup();
    auto card = serve_and_refill(h_.app(), c.excluded, "wait-1");
    ASSERT_TRUE(h_.wait_idle());
    EXPECT_EQ(card ? std::optional(card->id) : std::nullopt, c.card);
    EXPECT_EQ(wait_row(), c.row);
    EXPECT_EQ(h_.events("serve", "starvation"), c.starvation ? 1 : 0);
    if (c.starvation) {
      EXPECT_EQ(h_.last_detail("serve", "starvation"), c.starvation);
    }
    // Every serve kicks each kind once, after the lock is released (a kick under the lock would
    // abort on the second lock of the Db).
    for (const char* kind : {"vocab", "concept", "news"})
      EXPECT_EQ(h_.events(kind, "refill_start"), 1) << kind;
  }
}

TEST_F(ServeTest, NextCardOverwritesTheCardIdButNotAFailedOutcome) {
  ASSERT_FALSE(serve_and_refill(h_.app(), {}, "wait-1"));
  ASSERT_TRUE(h_.wait_idle());
  h_.sql("DELETE FROM cards");
  vocab_card("v2");
  vocab_card("v3");
  auto first = serve_and_refill(h_.app(), {}, "wait-1");
  auto second = serve_and_refill(h_.app(), {}, "wait-1");
  ASSERT_TRUE(h_.wait_idle());
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->id, second->id);
  EXPECT_EQ(wait_row(), (WaitRow{1, second->id, "no_card"}));
}

TEST_F(ServeTest, UnknownWaitUpdatesNothingAndStillServes) {
  vocab_card("v1");
  auto card = serve_and_refill(h_.app(), {}, "wait-unknown");
  ASSERT_TRUE(h_.wait_idle());
  ASSERT_TRUE(card);
  EXPECT_EQ(wait_row(), (WaitRow{0, {}, {}}));
  EXPECT_EQ(test::card_state(*h_.db().conn(), "v1"), "consumed");
}

}  // namespace
}  // namespace zoplin::buffer
