// Buffer stock counts, thresholds, the refill back-off and the buffer_events log.
#include "buffer/events.hpp"

#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/card_rows.hpp"
#include "support/test_env.hpp"
#include "util/time.hpp"

namespace zoplin::test {
namespace {

using namespace std::chrono_literals;

// Runs the buffer's stock count, refill check, back-off and event log against an in-memory
// database. Each test writes card and event rows through the helpers, stamped relative to one
// fixed clock, then passes the same connection and clock to the buffer functions. That clock is
// not advanced, so the age of a row comes only from the offset given to its stamp. Tests that drop
// a table do so as their last step, because the fixture's connection cannot be used for that table
// afterwards.
class BufferEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(
        conn_.execute("INSERT INTO decks (id, name, usecase, created_at) VALUES "
                      "('d1', 'D1', 'vocab', ?1), ('d2', 'D2', 'vocab', ?1)",
                      stamp(0s)));
  }
  // A negative offset gives a past time and a positive one a future time, in the text form the
  // tables store.
  std::string stamp(std::chrono::seconds offset) const {
    return util::rfc3339_utc(clock_.now() + offset);
  }
  // The defaults describe a card that counts as ready: generated, in state ready, in d1, with a
  // NULL due time. A test overrides just the field whose effect it checks. A failed assertion here
  // ends the helper, not the calling test.
  void add_card(std::string_view type, const char* deck = "d1", const char* gen = "openrouter",
                const char* state = "ready", std::optional<std::string> due = std::nullopt) {
    ASSERT_TRUE(conn_.execute(
        "INSERT INTO cards (id, type, deck_id, front, back, state, gen_source, srs_due, "
        "created_at) VALUES (?1, ?2, ?3, 'f', 'b', ?4, ?5, ?6, ?7)",
        "c" + std::to_string(next_++), type, deck, state, gen, due, stamp(0s)));
  }
  void add_cards(std::string_view type, int n) {
    for (int i = 0; i < n; ++i) add_card(type);
  }
  // The time is taken as text rather than as an offset, so a test can also store one that does not
  // parse.
  void add_event(std::string_view kind, std::string_view event, std::string created_at) {
    ASSERT_TRUE(
        conn_.execute("INSERT INTO buffer_events (id, usecase, event, detail, created_at) "
                      "VALUES (?1, ?2, ?3, '{}', ?4)",
                      "e" + std::to_string(next_++), kind, event, created_at));
  }
  std::vector<std::pair<std::string, std::string>> events() {
    std::vector<std::pair<std::string, std::string>> out;
    // The rowid order gives insertion order; created_at could not, since events logged under the
    // fixed clock share the same stamp.
    auto stmt = conn_.query("SELECT event, detail FROM buffer_events ORDER BY rowid");
    while (*stmt->step()) out.emplace_back(*stmt->text(0), *stmt->text(1));
    return out;
  }

  db::Conn conn_ = memory_db();
  util::ManualClock clock_{util::SysTime(std::chrono::hours(24 * 20000))};
  // Shared by cards and events, so ids stay unique within a test even after rows are deleted.
  int next_ = 0;
};

TEST_F(BufferEvents, ReadyCountLeavesOutStarterDueLaterDisabledAndOtherStates) {
  add_card("vocab");
  add_card("vocab", "d1", "openrouter", "ready", stamp(-1s));
  add_card("vocab", "d1", "openrouter", "ready", stamp(3600s));  // due later
  add_card("vocab", "d1", "starter");
  add_card("vocab", "d1", "openrouter", "consumed");
  add_card("concept");
  add_card("vocab", "d2");
  // The three are the card with no due time, the one due a second ago and the one in d2.
  EXPECT_EQ(buffer::ready_count(conn_, db::CardKind::vocab, clock_), 3);
  ASSERT_TRUE(conn_.execute("UPDATE settings SET value = '[\"d2\"]' WHERE key='disabled_decks'"));
  EXPECT_EQ(buffer::ready_count(conn_, db::CardKind::vocab, clock_), 2);
  // The domain kind is stored under the type "concept", so it finds that single card.
  EXPECT_EQ(buffer::ready_count(conn_, db::CardKind::domain, clock_), 1);
  ASSERT_TRUE(conn_.execute("DROP TABLE cards"));
  // A failed query counts as zero stock instead of raising an error.
  EXPECT_EQ(buffer::ready_count(conn_, db::CardKind::vocab, clock_), 0);
}

// Read as serving reads it: a malformed value disables nothing, so the stock is not taken for
// empty (which would start a generation at every poll and every serve).
TEST_F(BufferEvents, ReadyCountReadsMalformedDisabledDecksAsNone) {
  add_card("vocab", "d1");
  add_card("vocab", "d2");
  // With one card in each deck, the count shows how many decks were disabled: 2 means none, 1
  // means d1 alone, 0 means both. In [null,"d1"] the null is skipped and d1 still applies.
  struct Case {
    std::optional<std::string> stored;  // nothing: no row
    std::int64_t ready;
  } cases[] = {
      {"null", 2},           {"[null]", 2},      {"not json", 2},
      {R"("d1")", 2},        {R"({"d1":1})", 2}, {"[1]", 2},
      {R"([null,"d1"])", 1}, {std::nullopt, 2},  {R"(["d1","d2"])", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.value_or("(no row)"));
    test::store_disabled_decks(conn_, c.stored);
    EXPECT_EQ(buffer::ready_count(conn_, db::CardKind::vocab, clock_), c.ready);
  }
}

TEST_F(BufferEvents, BeginRefillCheckAtTheThresholds) {
  struct Case {
    const char* kind;
    int stock;
    bool proceeds;
    int batch;
  };
  // The threshold itself still refills: 20 for vocab and 5 for news, while one card more stops it.
  // The batch is 20 or 5 by kind and does not shrink with the stock, as vocab asks for 20 both at
  // 20 and, for concept, at 0.
  const Case cases[] = {{"vocab", 20, true, 20},
                        {"vocab", 21, false, 0},
                        {"news", 5, true, 5},
                        {"news", 6, false, 0},
                        {"concept", 0, true, 20}};
  for (const auto& c : cases) {
    ASSERT_TRUE(conn_.execute("DELETE FROM cards"));
    ASSERT_TRUE(conn_.execute("DELETE FROM buffer_events"));
    add_cards(c.kind, c.stock);
    auto got = buffer::begin_refill_check(conn_, db::parse_card_kind(c.kind).value(), clock_);
    if (!c.proceeds) {
      EXPECT_FALSE(got) << c.kind << " " << c.stock;
      // A refused check must leave no refill_start behind, or the log would show a run that never
      // began.
      EXPECT_TRUE(events().empty());
      continue;
    }
    ASSERT_TRUE(got) << c.kind;
    EXPECT_EQ(*got, c.stock);
    auto logged = events();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].first, "refill_start");
    // The target is logged as 20 for news too, although its batch is 5.
    EXPECT_EQ(logged[0].second,
              fmt::format(R"({{"batch":{},"before":{},"target":20}})", c.batch, c.stock));
  }
}

TEST_F(BufferEvents, BackoffLastsFrom0To599SecondsAfterAFailure) {
  struct Case {
    std::chrono::seconds age;  // negative: stamped in the future
    bool held_back;
  };
  // The window is 0 <= age < 600 seconds. A failure stamped in the future has a negative age and
  // does not hold the kind back, so a clock set back cannot block refills for long.
  const Case cases[] = {{0s, true},    {599s, true}, {600s, false},
                        {601s, false}, {-1s, false}, {-86400s, false}};
  for (const auto& c : cases) {
    ASSERT_TRUE(conn_.execute("DELETE FROM buffer_events"));
    add_event("vocab", "refill_fail", stamp(-c.age));
    EXPECT_EQ(buffer::recently_failed(conn_, db::CardKind::vocab, clock_), c.held_back)
        << c.age.count();
    EXPECT_FALSE(buffer::recently_failed(conn_, db::CardKind::domain, clock_));
  }
}

TEST_F(BufferEvents, BackoffEndsAtALaterSuccessAndIgnoresUnreadableTimes) {
  add_event("vocab", "refill_ok", stamp(-20s));
  // The success 20 seconds ago is older than this failure, so it does not lift the back-off.
  add_event("vocab", "refill_fail", stamp(-10s));
  EXPECT_TRUE(buffer::recently_failed(conn_, db::CardKind::vocab, clock_));
  add_event("concept", "refill_ok", stamp(-5s));  // another kind's success changes nothing
  EXPECT_TRUE(buffer::recently_failed(conn_, db::CardKind::vocab, clock_));
  add_event("vocab", "refill_ok", stamp(-5s));
  EXPECT_FALSE(buffer::recently_failed(conn_, db::CardKind::vocab, clock_));

  add_event("news", "refill_fail", "yesterday");
  EXPECT_FALSE(buffer::recently_failed(conn_, db::CardKind::news, clock_));
  EXPECT_FALSE(buffer::recently_failed(conn_, db::CardKind::domain, clock_));  // never failed
}

TEST_F(BufferEvents, LogWritesSortedCompactDetailAndNeverFails) {
  buffer::log_buffer_event(
      conn_, "serve", "starvation",
      {{"source", "claude_code"}, {"counts", {{"vocab", 1}, {"news", 0}, {"concept", 2}}}}, clock_);
  buffer::log_refill_fail(conn_, db::CardKind::vocab, "http 401 Unauthorized: bad \"device\"",
                          clock_);
  {
    // The enclosing block ends this statement before the table is dropped; SQLite refuses to drop
    // a table while a read on the same connection is still open.
    auto stmt = conn_.query(
        "SELECT id, usecase, event, detail, created_at FROM buffer_events "
        "ORDER BY rowid");
    ASSERT_TRUE(*stmt->step());
    EXPECT_THAT(*stmt->text(0), ::testing::MatchesRegex("[0-9a-f]+-[0-9a-f]+"));
    EXPECT_EQ(*stmt->text(1), "serve");
    // Keys are sorted at both levels, whatever order the caller gave them in, and a zero count is
    // kept.
    EXPECT_EQ(*stmt->text(3),
              R"({"counts":{"concept":2,"news":0,"vocab":1},"source":"claude_code"})");
    EXPECT_EQ(*stmt->text(4), stamp(0s));
    ASSERT_TRUE(*stmt->step());
    EXPECT_EQ(*stmt->text(2), "refill_fail");
    EXPECT_EQ(*stmt->text(3), R"({"error":"http 401 Unauthorized: bad \"device\""})");
  }

  ASSERT_TRUE(conn_.execute("DROP TABLE buffer_events"));
  buffer::log_refill_fail(conn_, db::CardKind::vocab, "dropped",
                          clock_);  // no table: silently dropped
}

TEST(NewEventId, SameInstantStillGivesDistinctIds) {
  // The id starts with the clock's nanoseconds in hex, here 1234. With the clock standing still,
  // the part after the hyphen alone has to keep the 50 ids apart.
  util::ManualClock clock{util::SysTime(std::chrono::nanoseconds(0x1234))};
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    std::string id = buffer::new_event_id(clock);
    EXPECT_TRUE(id.starts_with("1234-")) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 50u);
}

}  // namespace
}  // namespace zoplin::test
