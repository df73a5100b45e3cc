// Card gestures: event rows, tap skip, save for later, long-press skip and wait outcomes.
#include "cards/gestures.hpp"

#include <gtest/gtest.h>

#include "settings/store.hpp"
#include "support/card_rows.hpp"
#include "support/test_env.hpp"
#include "util/time.hpp"

namespace zoplin::cards {
namespace {

using namespace std::chrono;

// Each test applies a card gesture to an in-memory database and reads the resulting rows back with
// SQL. The gestures write to several tables: card_events for every gesture, cards for the state
// and due date, saved_links for saves, and settings when a long press switches a kind off. The
// clock stands still at 10:00 UTC on 1 March 2026, so stored times can be compared exactly and ids
// made within one test share their time part. The cards start as consumed, which makes a move to
// ready or suppressed visible.
class CardEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    test::add_deck(conn_, "d-news", "news");
    test::add_deck(conn_, "d-vocab", "vocab");
    for (const char* id : {"news-1", "news-2"})
      test::add_card(conn_, {.id = id, .type = "news", .deck_id = "d-news", .state = "consumed"});
    test::add_card(conn_, {.id = "vocab-1", .deck_id = "d-vocab", .state = "consumed"});
    // Only news-1 gets a source URL; news-2 stays without one for the case of a save that has no
    // link.
    ASSERT_TRUE(
        conn_.exec("UPDATE cards SET source_url = 'https://example.org/a' WHERE id = 'news-1';"));
  }

  std::optional<std::string> text(const std::string& sql) { return db::read_text(conn_, sql); }
  // A failed read gives -1, which no expected count can equal.
  std::int64_t count(const std::string& sql) { return db::read_int(conn_, sql).value_or(-1); }
  std::string setting(const std::string& key) {
    return text("SELECT value FROM settings WHERE key = '" + key + "'").value_or("<none>");
  }

  db::Conn conn_ = test::memory_db();
  util::ManualClock clock_{util::SysTime(sys_days{2026y / 3 / 1} + hours{10})};
};

TEST_F(CardEvents, EventRowCarriesIdActionTimeAndOptionalWait) {
  ASSERT_TRUE(record_card_event(conn_, "vocab-1", std::string("wait-1"), "flipped", clock_));
  ASSERT_TRUE(record_card_event(conn_, "vocab-1", std::nullopt, "completed", clock_));

  // Both rows carry the same created_at, so they are ordered by action: descending puts "flipped"
  // before "completed".
  auto stmt = conn_.query(
      "SELECT id, card_id, wait_id, action, created_at FROM card_events "
      "ORDER BY action DESC");
  ASSERT_TRUE(stmt);
  ASSERT_TRUE(*stmt->step());
  // The id starts with "evt-" and the clock's nanoseconds in hex. What follows the second dash has
  // to tell apart rows written at the same instant.
  EXPECT_TRUE(
      stmt->text(0)->starts_with("evt-" + fmt::format("{:x}-", util::unix_nanos(clock_.now()))));
  EXPECT_EQ(stmt->text(2), "wait-1");
  EXPECT_EQ(stmt->text(3), "flipped");
  EXPECT_EQ(stmt->text(4), "2026-03-01T10:00:00+00:00");
  ASSERT_TRUE(*stmt->step());
  EXPECT_EQ(stmt->text(3), "completed");
  EXPECT_TRUE(stmt->is_null(2));
}

// The consumed card becomes ready again with a due time of 10:00 plus ten minutes, and the event
// keeps the wait it was given.
TEST_F(CardEvents, TapSkipPutsTheCardBackDueInTenMinutes) {
  ASSERT_TRUE(apply_tap_skip(conn_, "vocab-1", std::string("wait-1"), clock_));
  EXPECT_EQ(test::card_state(conn_, "vocab-1"), "ready");
  EXPECT_EQ(text("SELECT srs_due FROM cards WHERE id = 'vocab-1'"), "2026-03-01T10:10:00+00:00");
  EXPECT_EQ(count("SELECT COUNT(*) FROM card_events WHERE card_id = 'vocab-1' AND "
                  "action = 'tap_skip' AND wait_id = 'wait-1'"),
            1);
}

TEST_F(CardEvents, SaveLaterStoresTheUrlOrEmptyAndEverySaveAddsARow) {
  // Saving news-2 twice gives two links, as nothing is merged, and an id without a card is saved
  // too, with an empty URL. Four saves therefore make four links and four events.
  for (const char* id : {"news-1", "news-2", "news-2", "missing"})
    ASSERT_TRUE(apply_save_later(conn_, id, std::nullopt, clock_));

  EXPECT_EQ(text("SELECT url FROM saved_links WHERE card_id = 'news-1'"), "https://example.org/a");
  EXPECT_EQ(count("SELECT COUNT(*) FROM saved_links WHERE card_id = 'news-2' AND url = ''"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM saved_links WHERE card_id = 'missing' AND url = ''"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM card_events WHERE action = 'save_later'"), 4);
  // The link and the event draw on one counter: eight distinct ids.
  EXPECT_EQ(count("SELECT COUNT(*) FROM (SELECT id FROM saved_links UNION SELECT id FROM "
                  "card_events)"),
            8);
}

TEST_F(CardEvents, LongPressSwitchesTheKindOffAndSuppressesOnlyAnExistingCard) {
  EXPECT_EQ(apply_longpress_skip(conn_, "news-1", std::string("wait-1"), clock_).value(), "news");
  EXPECT_EQ(setting("news_enabled"), "false");
  EXPECT_EQ(test::card_state(conn_, "news-1"), "suppressed");
  EXPECT_EQ(test::card_state(conn_, "news-2"), "consumed");
  EXPECT_EQ(settings::disabled_card_types(conn_), std::vector<std::string>{"news"});

  // The snapshot already holds news_enabled as false from the first long press, so the comparison
  // shows that the second one changed nothing further.
  auto before = settings::get_all(conn_);
  EXPECT_EQ(apply_longpress_skip(conn_, "missing", std::nullopt, clock_).value(), std::nullopt);
  EXPECT_EQ(settings::get_all(conn_), before);
  EXPECT_EQ(count("SELECT COUNT(*) FROM cards WHERE state = 'suppressed'"), 1);
  // The press on the missing card still wrote its event, although it returned no kind and
  // suppressed nothing.
  EXPECT_EQ(count("SELECT COUNT(*) FROM card_events WHERE action = 'longpress_skip'"), 2);
}

// Kinds are matched by exact case, so "Vocab" is not vocab. The stored text is still returned and
// the card is still suppressed; only the settings stay as they were.
TEST_F(CardEvents, LongPressOnACardOfNoKnownKindSwitchesNothingOff) {
  test::add_card(conn_, {.id = "odd-1", .type = "Vocab", .deck_id = "d-vocab"});
  auto before = settings::get_all(conn_);
  EXPECT_EQ(apply_longpress_skip(conn_, "odd-1", std::nullopt, clock_).value(), "Vocab");
  EXPECT_EQ(settings::get_all(conn_), before);
  EXPECT_EQ(test::card_state(conn_, "odd-1"), "suppressed");
}

TEST_F(CardEvents, AFailedLinkOrEventRowIsAnsweredAndAFailedCardUpdateIsDropped) {
  // The tables are dropped one after another, so each later step runs with the earlier tables gone
  // as well.
  ASSERT_TRUE(conn_.exec("DROP TABLE saved_links;"));
  EXPECT_FALSE(apply_save_later(conn_, "news-1", std::nullopt, clock_));
  // A save whose link cannot be stored leaves no event behind.
  EXPECT_EQ(count("SELECT COUNT(*) FROM card_events WHERE action = 'save_later'"), 0);

  ASSERT_TRUE(conn_.exec("DROP TABLE card_events;"));
  EXPECT_FALSE(record_card_event(conn_, "vocab-1", std::nullopt, "flipped", clock_));
  EXPECT_FALSE(apply_tap_skip(conn_, "vocab-1", std::nullopt, clock_));
  // The card was consumed before, so the tap skip's card update took effect and stays in place
  // even though the call failed on its event row.
  EXPECT_EQ(test::card_state(conn_, "vocab-1"), "ready");

  ASSERT_TRUE(conn_.exec("DROP TABLE cards;"));
  EXPECT_FALSE(apply_longpress_skip(conn_, "news-1", std::nullopt, clock_));
  // A long press that fails does not switch the kind off.
  EXPECT_EQ(setting("news_enabled"), "true");
}

// A new outcome replaces NULL or "shown", but "starved" and "no_card" are kept, so a later gesture
// cannot hide that the wait ran short of cards.
TEST_F(CardEvents, WaitOutcomeKeepsStarvationOutcomes) {
  ASSERT_TRUE(conn_.exec(
      "INSERT INTO waits (id, session_id, source, started_at, outcome) VALUES "
      "('w-open', 's', 'claude', 'x', NULL), ('w-shown', 's', 'claude', 'x', 'shown'),"
      "('w-starved', 's', 'claude', 'x', 'starved'), ('w-none', 's', 'claude', 'x', 'no_card');"));
  for (const char* id : {"w-open", "w-shown", "w-starved", "w-none", "w-missing"})
    set_wait_outcome(conn_, id, "dismissed");
  auto outcome = [&](const char* id) {
    return text(std::string("SELECT outcome FROM waits WHERE id = '") + id + "'");
  };
  EXPECT_EQ(outcome("w-open"), "dismissed");
  EXPECT_EQ(outcome("w-shown"), "dismissed");
  EXPECT_EQ(outcome("w-starved"), "starved");
  EXPECT_EQ(outcome("w-none"), "no_card");
  // The id "w-missing" matched no row and none was created for it.
  EXPECT_EQ(count("SELECT COUNT(*) FROM waits"), 4);
}

}  // namespace
}  // namespace zoplin::cards
