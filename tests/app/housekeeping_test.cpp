// Housekeeping: stale waits, stale and pre-filter news, and withdrawals after setting changes.
#include <stdlib.h>
#include <time.h>

#include <gtest/gtest.h>

#include "app/maintenance.hpp"
#include "generator/news/purge.hpp"
#include "sessions/reaper.hpp"
#include "settings/language_sync.hpp"
#include "support/card_rows.hpp"
#include "support/test_env.hpp"
#include "util/time.hpp"

namespace zoplin::app {
namespace {

using namespace std::chrono_literals;
using test::add_card;

// Each test starts with its own in-memory database holding deck "d", which the cards added here
// belong to, and a manual clock standing at noon UTC on 2026-12-16. TZ is process-wide, so
// TearDown clears it even when a test fails halfway.
class Housekeeping : public ::testing::Test {
 protected:
  void SetUp() override { test::add_deck(conn_, "d", "vocab"); }
  void TearDown() override {
    ::unsetenv("TZ");
    ::tzset();
  }
  // tzset makes the C library read TZ again; the local dates under test are computed through it.
  void use_tz(const char* tz) {
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  // Stores a wait that began `age` before the manual clock's present. Without an outcome the
  // column is NULL, which marks the wait as still open.
  void add_wait(const std::string& id, std::chrono::seconds age,
                std::optional<std::string> outcome = std::nullopt) {
    ASSERT_TRUE(
        conn_.execute("INSERT INTO waits (id, session_id, source, started_at, outcome) "
                      "VALUES (?1, 's', 'claude_code', ?2, ?3)",
                      id, util::rfc3339_utc(clock_.now() - age), outcome));
  }
  // SQL cannot bind a column name as a parameter, so it is joined into the text and must be a
  // literal from the test. The id is bound.
  std::optional<std::string> wait_column(const char* column, const std::string& id) {
    return db::read_text(conn_, std::string("SELECT ") + column + " FROM waits WHERE id = ?1", id);
  }
  void add_news(const std::string& id, std::optional<std::string> batch_date,
                std::string state = "ready") {
    add_card(conn_, {.id = id,
                     .type = "news",
                     .deck_id = "d",
                     .state = std::move(state),
                     .batch_date = std::move(batch_date)});
  }

  db::Conn conn_ = test::memory_db();
  util::ManualClock clock_{*util::parse_rfc3339("2026-12-16T12:00:00Z")};
};

// Ages of 31 and 29 minutes lie on either side of the limit. The "dnd" wait is far past it but
// already has an outcome, so neither its outcome nor its missing end time may change.
TEST_F(Housekeeping, WaitsOpenForMoreThanHalfAnHourAreAbandoned) {
  add_wait("old", 31min);
  add_wait("young", 29min);
  add_wait("dnd", 60min, "dnd");
  test::LogCapture log;
  sessions::reap_stale_waits(conn_, clock_);
  EXPECT_EQ(wait_column("outcome", "old"), "abandoned");
  // The end time is the moment of the pass, not the start plus half an hour.
  EXPECT_EQ(wait_column("ended_at", "old"), "2026-12-16T12:00:00+00:00");
  EXPECT_EQ(wait_column("outcome", "young"), std::nullopt);
  EXPECT_EQ(wait_column("outcome", "dnd"), "dnd");
  EXPECT_EQ(wait_column("ended_at", "dnd"), std::nullopt);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"[zoplin][cleanup] reaped 1 stale wait(s)"});

  // The old wait now has an outcome, so a second pass at the same time finds nothing. Passes
  // without work log nothing, and that includes the stale news purge.
  test::LogCapture quiet;
  sessions::reap_stale_waits(conn_, clock_);
  generator::news::purge_stale_news(conn_, clock_);
  EXPECT_TRUE(quiet.lines().empty());
}

TEST_F(Housekeeping, StaleNewsCutoffIsTheLocalDateTwoDaysAgo) {
  // 08:00 in Tokyo is still the previous day in UTC, so a UTC cutoff would keep the 11th.
  use_tz("JST-9");
  // This is 23:00 UTC on the 13th. The local date is the 14th, so the cutoff is the 12th: cards
  // from that day stay and only the 11th is older.
  clock_.set(*util::parse_rfc3339("2026-12-14T08:00:00+09:00"));
  for (const char* date : {"2026-12-11", "2026-12-12", "2026-12-13", "2026-12-14"})
    add_news(date, date);
  // A consumed card stays however old it is, and a card without a batch date is never treated as
  // stale. The count of 1 in the log confirms that only the 11th was removed.
  add_news("consumed-old", "2026-12-01", "consumed");
  add_news("undated", std::nullopt);
  test::LogCapture log;
  generator::news::purge_stale_news(conn_, clock_);
  EXPECT_EQ(test::card_state(conn_, "2026-12-11"), "missing");
  for (const char* kept : {"2026-12-12", "2026-12-13", "2026-12-14", "undated"})
    EXPECT_EQ(test::card_state(conn_, kept), "ready") << kept;
  EXPECT_EQ(test::card_state(conn_, "consumed-old"), "consumed");
  EXPECT_EQ(log.lines(), std::vector<std::string>{"[zoplin][cleanup] purged 1 stale news card(s)"});
}

// The one-time purge ignores dates: "a" from the current day and the undated "b" both go, which
// makes the logged 2. The consumed news card and the card that is not news stay.
TEST_F(Housekeeping, PrefilterPurgeRunsOncePerDatabase) {
  add_news("a", "2026-12-16");
  add_news("b", std::nullopt);
  add_news("seen", "2026-12-16", "consumed");
  add_card(conn_, {.id = "word", .deck_id = "d"});
  {
    test::LogCapture log;
    generator::news::purge_prefilter_news_once(conn_);
    EXPECT_EQ(log.lines(), std::vector<std::string>{
                               "[zoplin][cleanup] cleared 2 pre-filter news card(s) (one-time)"});
  }
  EXPECT_EQ(test::card_state(conn_, "a"), "missing");
  EXPECT_EQ(test::card_state(conn_, "seen"), "consumed");
  EXPECT_EQ(test::card_state(conn_, "word"), "ready");
  // This settings row is the marker that the purge has run. It is why the next call leaves "later"
  // alone and logs nothing.
  EXPECT_EQ(db::read_text(conn_, "SELECT value FROM settings WHERE key = 'news_pubdate_purge_v1'"),
            "true");
  add_news("later", "2026-12-16");
  test::LogCapture log;
  generator::news::purge_prefilter_news_once(conn_);
  EXPECT_EQ(test::card_state(conn_, "later"), "ready");
  EXPECT_TRUE(log.lines().empty());
}

// A failed delete (a busy or broken store) leaves no marker, so a later pass purges after all.
TEST_F(Housekeeping, PrefilterPurgeReportsZeroAndIsMarkedOnlyAfterTheDeleteSucceeded) {
  {
    test::LogCapture log;
    generator::news::purge_prefilter_news_once(conn_);
    // Deleting no rows still counts as success, so unlike the recurring jobs this one logs a zero
    // and sets its marker.
    EXPECT_EQ(log.lines(), std::vector<std::string>{
                               "[zoplin][cleanup] cleared 0 pre-filter news card(s) (one-time)"});
  }
  db::Conn broken = test::memory_db();
  // Renaming the table makes the delete fail while the settings table stays usable. A missing
  // marker then comes from the failed delete and not from settings that could not be written.
  ASSERT_TRUE(broken.exec("ALTER TABLE cards RENAME TO cards_away;"));
  {
    test::LogCapture log;
    generator::news::purge_prefilter_news_once(broken);
    EXPECT_TRUE(log.lines().empty());
    ASSERT_EQ(log.errors().size(), 1u);
    // rfind with position 0 matches only at the start, so this checks the prefix and leaves the
    // database's own error wording open.
    EXPECT_EQ(log.errors()[0].rfind("[zoplin][cleanup] pre-filter news purge failed: ", 0), 0u)
        << log.errors()[0];
  }
  EXPECT_EQ(db::read_text(broken, "SELECT value FROM settings WHERE key = 'news_pubdate_purge_v1'"),
            std::nullopt);
  // With the table back under its name, the same call succeeds and sets the marker, which shows
  // that a failure only postpones the purge.
  ASSERT_TRUE(broken.exec("ALTER TABLE cards_away RENAME TO cards;"));
  test::LogCapture log;
  generator::news::purge_prefilter_news_once(broken);
  EXPECT_EQ(log.lines(), std::vector<std::string>{
                             "[zoplin][cleanup] cleared 0 pre-filter news card(s) (one-time)"});
  EXPECT_EQ(db::read_text(broken, "SELECT value FROM settings WHERE key = 'news_pubdate_purge_v1'"),
            "true");
}

// The counts depend on the order as well as the lines do. The date purge takes "stale" first,
// which leaves only "fresh" for the one-time purge; the other way round, that purge would report 2
// and the date purge nothing.
TEST_F(Housekeeping, MaintenancePassRunsTheThreeJobsInOrder) {
  add_wait("old", 3600s);
  add_news("stale", "2026-12-01");
  add_news("fresh", "2026-12-16");
  // The fixture's connection is moved into the Db, so from here on the data must be read through
  // db->conn() and no longer through conn_.
  auto db = std::make_shared<db::Db>(std::move(conn_));
  test::LogCapture log;
  run_maintenance(*db, clock_);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "[zoplin][cleanup] reaped 1 stale wait(s)",
                             "[zoplin][cleanup] purged 1 stale news card(s)",
                             "[zoplin][cleanup] cleared 1 pre-filter news card(s) (one-time)",
                         }));
  // The lock is free again afterwards.
  auto conn = db->conn();
  // "fresh" carries the clock's current date and so passes the date purge, but the one-time purge
  // removes it regardless of date.
  EXPECT_EQ(test::card_state(*conn, "fresh"), "missing");
}

// Each row names a settings key and the generated cards that its change must suppress. "theme"
// shapes no cards, and "App_language" shows that keys are matched with their case.
TEST_F(Housekeeping, SettingChangesWithdrawTheGeneratedCardsTheyShaped) {
  struct Case {
    const char* key;
    std::set<std::string> suppressed;
  } cases[] = {
      {"app_language", {"gen-concept", "gen-news", "gen-vocab"}},
      {"domain_topics", {"gen-concept"}},
      {"domain_levels", {"gen-concept"}},
      {"learning_level", {"gen-vocab"}},
      {"learning_language", {"gen-vocab"}},
      {"news_categories", {"gen-news"}},
      {"theme", {}},
      {"App_language", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // A new database for each key keeps cards suppressed by one case from affecting the next.
    db::Conn conn = test::memory_db();
    test::add_deck(conn, "d", "vocab");
    for (const char* kind : {"vocab", "concept", "news"})
      add_card(conn, {.id = std::string("gen-") + kind, .type = kind, .deck_id = "d"});
    // Starter cards and cards already consumed must survive every key, including app_language,
    // which withdraws all three generated kinds.
    add_card(conn, {.id = "starter-vocab", .deck_id = "d", .gen_source = "starter"});
    add_card(conn, {.id = "seen-vocab", .deck_id = "d", .state = "consumed"});
    settings::purge_language_mismatched(conn, c.key);
    for (const char* id : {"gen-vocab", "gen-concept", "gen-news"})
      EXPECT_EQ(test::card_state(conn, id), c.suppressed.count(id) ? "suppressed" : "ready") << id;
    EXPECT_EQ(test::card_state(conn, "starter-vocab"), "ready");
    EXPECT_EQ(test::card_state(conn, "seen-vocab"), "consumed");
  }
}

// "english" takes both starter decks off the disabled list, and so does a value that is not a
// string, such as 5. Other strings, even "English", add whichever of the two is missing, after the
// existing entries. The stored list is also tidied: entries that are not strings are dropped, and
// text that is not a JSON array counts as an empty list.
TEST_F(Housekeeping, InterfaceLanguageSwitchesTheStarterDecks) {
  struct Case {
    const char* language;  // JSON text of app_language
    const char* before;    // JSON text of disabled_decks
    const char* after;
  } cases[] = {
      {R"("korean")", R"(["x"])", R"(["x","starter_aiml_concepts","starter_basic_vocab"])"},
      {R"("english")", R"(["x","starter_aiml_concepts","starter_basic_vocab"])", R"(["x"])"},
      {R"("korean")", R"(["starter_basic_vocab"])",
       R"(["starter_basic_vocab","starter_aiml_concepts"])"},
      {R"("english")", R"("x")", "[]"},
      {R"("English")", "[]", R"(["starter_aiml_concepts","starter_basic_vocab"])"},
      {"5", R"(["starter_basic_vocab","y"])", R"(["y"])"},
      {R"("korean")", R"([1,"x",null])", R"(["x","starter_aiml_concepts","starter_basic_vocab"])"},
      {R"("english")", R"(["starter_basic_vocab","x","starter_basic_vocab"])", R"(["x"])"},
      {R"("korean")", "not json", R"(["starter_aiml_concepts","starter_basic_vocab"])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " " + c.before);
    // Both values are overwritten for every case, so the cases can share one connection and do not
    // depend on their order. UPDATE relies on the rows already being in the new database.
    ASSERT_TRUE(
        conn_.execute("UPDATE settings SET value = ?1 WHERE key = 'app_language'", c.language));
    ASSERT_TRUE(
        conn_.execute("UPDATE settings SET value = ?1 WHERE key = 'disabled_decks'", c.before));
    // Only the key is passed, so the new language has to be stored before this call.
    settings::purge_language_mismatched(conn_, "app_language");
    EXPECT_EQ(db::read_text(conn_, "SELECT value FROM settings WHERE key = 'disabled_decks'"),
              c.after);
  }
}

TEST_F(Housekeeping, UnrelatedKeysLeaveDisabledDecksUntouched) {
  // The spaces inside the brackets are deliberate: a rewritten list would come out compact, as in
  // the cases above, so an exact match proves that the value was never written back.
  ASSERT_TRUE(
      conn_.execute("UPDATE settings SET value = '[ \"x\" ]' WHERE key = 'disabled_decks'"));
  // With "korean" stored, any run of the deck switch would add the starter decks, so a wrongly
  // matched key would show up in the list.
  ASSERT_TRUE(conn_.execute("UPDATE settings SET value = '\"korean\"' WHERE key = 'app_language'"));
  for (const char* key : {"theme", "learning_level", "news_categories"})
    settings::purge_language_mismatched(conn_, key);
  EXPECT_EQ(db::read_text(conn_, "SELECT value FROM settings WHERE key = 'disabled_decks'"),
            "[ \"x\" ]");
}

}  // namespace
}  // namespace zoplin::app
