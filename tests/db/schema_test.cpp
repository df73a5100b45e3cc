// Schema migration from an empty file and from earlier versions, all or nothing.
#include "db/schema.hpp"

#include <gtest/gtest.h>

#include "support/serve_pool_check.hpp"
#include "support/test_env.hpp"

namespace zoplin::db {
namespace {

// Runs schema::migrate on in-memory databases shaped like earlier versions and compares version,
// object names and rows with what must come out. The make_ helpers build on one another, so a
// change to one version's shape reaches the later ones. Summary tables are checked by recomputing
// them from their source rows, both after a migration has filled them and after single writes that
// the triggers follow. The failure tests plant a table that clashes with one step and then check
// that the version, the objects and the rows are as before.
std::int64_t user_version(Conn& c) { return *read_int(c, "PRAGMA user_version"); }

// Returns the names in sorted order, so tests can compare them with a literal list. Names starting
// with sqlite_ are left out because SQLite makes those objects itself, such as the automatic index
// behind a text primary key.
std::vector<std::string> names(Conn& c, const char* type) {
  std::vector<std::string> out;
  auto st = c.query(
      "SELECT name FROM sqlite_master WHERE type = ?1 AND name NOT LIKE 'sqlite_%' "
      "ORDER BY name",
      type);
  while (*st->step()) out.push_back(*st->text(0));
  return out;
}

std::vector<std::string> columns(Conn& c, const char* table) {
  std::vector<std::string> out;
  auto st = c.query("SELECT name FROM pragma_table_info(?1) ORDER BY cid", table);
  while (*st->step()) out.push_back(*st->text(0));
  return out;
}

// An empty database without any tables, so a test decides which version migrate finds.
Conn fresh() { return std::move(*Conn::open_memory()); }

// The version-1 schema as older builds left it: every table, cards without category.
void make_v1(Conn& c) {
  // ASSERT_TRUE returns from this helper alone: after a failure here the calling test is marked
  // failed but still runs on. The helpers return void because the macro requires it.
  ASSERT_TRUE(c.exec(schema::kSchemaV1));
  // The version is set by hand because migrate goes by this number, not by the tables it finds.
  ASSERT_TRUE(c.exec("PRAGMA user_version = 1;"));
}

// The version-2 schema: version 1 and the category column.
void make_v2(Conn& c) {
  ASSERT_TRUE(c.exec(schema::kSchemaV1));
  ASSERT_TRUE(c.exec("ALTER TABLE cards ADD COLUMN category TEXT; PRAGMA user_version = 2;"));
}

// The version-3 schema: version 2, the indexes, the summary tables and their triggers.
void make_v3(Conn& c) {
  make_v2(c);
  ASSERT_TRUE(c.exec(schema::kSchemaV3));
  ASSERT_TRUE(c.exec("PRAGMA user_version = 3;"));
}

// Every tally and minute count as recomputed from card_events, against the summary tables.
void expect_summaries_exact(Conn& c) {
  // Looks for recomputed tallies that the table lacks or holds with another count. Surplus rows in
  // the table would pass this query, which is why the sums are compared next.
  EXPECT_EQ(*read_int(c,
                      "SELECT COUNT(*) FROM (SELECT card_id, action, COUNT(*) AS n FROM "
                      "card_events WHERE action IN ('completed','tap_skip','longpress_skip') "
                      "GROUP BY card_id, action EXCEPT SELECT card_id, action, n FROM "
                      "card_event_tallies)"),
            0);
  // Equal sums rule out surplus rows with a positive count. If events give 2 for a card and the
  // table holds that 2 plus a stray 1 for another card, the query above finds nothing, but 3
  // differs from 2.
  EXPECT_EQ(*read_int(c, "SELECT COALESCE(SUM(n), 0) FROM card_event_tallies"),
            *read_int(c,
                      "SELECT COUNT(*) FROM card_events WHERE action IN "
                      "('completed','tap_skip','longpress_skip')"));
  // This comparison runs the other way, from the stored minutes to the recomputed ones, so it
  // finds wrong or surplus minutes; a missing minute shows in the sum below. julianday turns an
  // offset into UTC and gives NULL for a text that is no time, and such events belong to no
  // minute.
  EXPECT_EQ(*read_int(c,
                      "SELECT COUNT(*) FROM (SELECT minute, n FROM completion_minutes EXCEPT "
                      "SELECT strftime('%Y-%m-%dT%H:%M', julianday(created_at)) AS m, COUNT(*) "
                      "FROM card_events WHERE action = 'completed' AND m IS NOT NULL GROUP BY m)"),
            0);
  EXPECT_EQ(*read_int(c, "SELECT COALESCE(SUM(n), 0) FROM completion_minutes"),
            *read_int(c,
                      "SELECT COUNT(*) FROM card_events WHERE action = 'completed' AND "
                      "julianday(created_at) IS NOT NULL"));
  // quote() gives a wait without an outcome the key NULL as text, while a real outcome keeps its
  // quotation marks, so the two cannot collide. A duration that is neither an integer nor NULL
  // adds 0 to ms and 1 to odd.
  EXPECT_EQ(*read_int(c,
                      "SELECT COUNT(*) FROM (SELECT card_shown, quote(outcome), COUNT(*), "
                      "SUM(CASE WHEN typeof(duration_ms) = 'integer' THEN duration_ms ELSE 0 END), "
                      "COUNT(*) FILTER (WHERE typeof(duration_ms) NOT IN ('integer', 'null')) "
                      "FROM waits GROUP BY 1, 2 EXCEPT SELECT card_shown, outcome_key, n, ms, odd "
                      "FROM wait_totals)"),
            0);
  // Unlike the two sums above, this one has no filter: a wait counts from the moment it is
  // inserted, even before it has an outcome.
  EXPECT_EQ(*read_int(c, "SELECT COALESCE(SUM(n), 0) FROM wait_totals"),
            *read_int(c, "SELECT COUNT(*) FROM waits"));
  // A row left at zero slips past a sum, since it adds nothing, so it needs its own check. The
  // triggers have to delete a row when its count reaches zero.
  EXPECT_EQ(*read_int(c, "SELECT COUNT(*) FROM wait_totals WHERE n <= 0"), 0);
  EXPECT_EQ(*read_int(c, "SELECT COUNT(*) FROM card_event_tallies WHERE n <= 0"), 0);
  EXPECT_EQ(*read_int(c, "SELECT COUNT(*) FROM completion_minutes WHERE n <= 0"), 0);
}

// The card needs no row in cards, and the time is stored as given. Tests use this for events of
// unknown cards and for times that cannot be read.
void add_event(Conn& c, const std::string& id, const std::string& card, const std::string& action,
               const std::string& at) {
  ASSERT_TRUE(
      c.execute("INSERT INTO card_events (id, card_id, action, created_at) VALUES (?1, ?2, ?3, ?4)",
                id, card, action, at));
}

TEST(Migrate, NewFileGetsEveryTableIndexAndTheCategoryColumnLast) {
  Conn c = fresh();
  ASSERT_TRUE(schema::migrate(c));
  EXPECT_EQ(user_version(c), schema::kCurrentVersion);
  // These lists are exact and sorted: a new table, index or trigger in the schema has to be
  // entered here at its place.
  EXPECT_EQ(names(c, "table"),
            (std::vector<std::string>{"buffer_events", "card_event_tallies", "card_events", "cards",
                                      "completion_minutes", "decks", "saved_links", "serve_pool",
                                      "serve_pool_sizes", "settings", "wait_totals", "waits"}));
  EXPECT_EQ(names(c, "index"),
            (std::vector<std::string>{
                "idx_buffer_events_fail", "idx_buffer_events_ok", "idx_buffer_events_starvation",
                "idx_card_events_action", "idx_card_events_card", "idx_cards_deck", "idx_cards_due",
                "idx_cards_front", "idx_cards_news_batch", "idx_cards_serve", "idx_serve_pool_slot",
                "idx_waits_length", "idx_waits_started"}));
  EXPECT_EQ(names(c, "trigger"),
            (std::vector<std::string>{
                "card_events_tally_delete", "card_events_tally_insert", "card_events_tally_update",
                "cards_pool_delete", "cards_pool_insert", "cards_pool_update", "waits_total_delete",
                "waits_total_insert", "waits_total_update"}));
  // A new file gets category through the same added-column step as an old one, so the column order
  // is equal in both and an INSERT without column names means the same thing everywhere.
  auto cols = columns(c, "cards");
  ASSERT_EQ(cols.size(), 15u);
  EXPECT_EQ(cols.back(), "category");
}

TEST(Migrate, VersionOneKeepsItsRowsAndGainsANullCategory) {
  Conn c = fresh();
  make_v1(c);
  // The deck row is given by position, so its five values depend on the column order of decks.
  ASSERT_TRUE(
      c.exec("INSERT INTO decks VALUES ('d', 'D', 'vocab', 0, 'x');"
             "INSERT INTO cards (id, type, deck_id, front, back, created_at) "
             "VALUES ('c1', 'vocab', 'd', 'f', 'b', 'x');"));
  ASSERT_TRUE(schema::migrate(c));
  EXPECT_EQ(user_version(c), schema::kCurrentVersion);
  EXPECT_EQ(*read_int(c, "SELECT COUNT(*) FROM cards WHERE id = 'c1' AND category IS NULL"), 1);
  // The card was there before the pool existed, so its pool entry can come only from the
  // migration.
  test::expect_pool_exact(c);
}

TEST(Migrate, VersionTwoKeepsEveryRowAndGetsItsSummariesFilled) {
  Conn c = fresh();
  make_v2(c);
  ASSERT_TRUE(
      c.exec("INSERT INTO decks VALUES ('d', 'D', 'vocab', 0, 'x');"
             "INSERT INTO cards (id, type, deck_id, front, back, created_at, category) "
             "VALUES ('c1', 'vocab', 'd', 'f', 'b', 'x', 'k');"
             "INSERT INTO waits (id, session_id, source, started_at, duration_ms, card_shown, "
             "outcome) VALUES ('w', 's', 'x', 'y', 5000, 1, 'returned');"
             "INSERT INTO buffer_events VALUES ('b', 'vocab', 'refill_ok', NULL, 'z');"));
  // Of these five events four are completions. All five enter the tallies, but only three enter a
  // minute: e3 is a skip and e4 has no readable time.
  add_event(c, "e1", "c1", "completed", "2026-12-16T08:00:10.000+00:00");
  add_event(c, "e2", "c1", "completed", "2026-12-16T08:00:50.000+00:00");
  add_event(c, "e3", "c1", "tap_skip", "2026-12-16T09:00:00.000+00:00");
  add_event(c, "e4", "gone", "completed", "not a time");
  add_event(c, "e5", "c2", "completed", "2026-12-16T10:00:00+01:00");
  // Version 2 has no triggers, so the summaries checked below come wholly from the fill during
  // migration.
  ASSERT_TRUE(schema::migrate(c));
  EXPECT_EQ(user_version(c), schema::kCurrentVersion);
  for (const char* table : {"decks", "cards", "waits", "buffer_events"})
    EXPECT_EQ(*read_int(c, std::string("SELECT COUNT(*) FROM ") + table), 1) << table;
  EXPECT_EQ(*read_int(c, "SELECT COUNT(*) FROM card_events"), 5);
  EXPECT_EQ(*read_text(c, "SELECT category FROM cards"), "k");
  EXPECT_EQ(*read_int(c,
                      "SELECT n FROM card_event_tallies WHERE card_id = 'c1' AND action = "
                      "'completed'"),
            2);
  // The two completions at 08:00 share a minute; the one at 10:00+01:00 is 09:00 UTC.
  EXPECT_EQ(*read_int(c, "SELECT n FROM completion_minutes WHERE minute = '2026-12-16T08:00'"), 2);
  // The skip e3 falls into this same minute, so a count of 2 here would mean that skips were
  // counted as completions.
  EXPECT_EQ(*read_int(c, "SELECT n FROM completion_minutes WHERE minute = '2026-12-16T09:00'"), 1);
  expect_summaries_exact(c);
  test::expect_pool_exact(c);
}

// A version-3 file: its summaries stay as they are, and every ready card without a due date
// (ids, kinds and decks mixed, rowids not in id order) lands in the pool of its kind and deck.
TEST(Migrate, VersionThreeKeepsEveryRowAndGetsItsPoolFilled) {
  Conn c = fresh();
  make_v3(c);
  // The rowids follow the order of insertion, so z comes before a. Three cards belong in the pool:
  // z and a under vocab and d, m under concept and e. The dated card and the consumed card stay
  // out, hence the size of 2 below.
  ASSERT_TRUE(c.exec(
      "INSERT INTO decks VALUES ('d', 'D', 'vocab', 0, 'x'), ('e', 'E', 'concept', 0, 'x');"
      "INSERT INTO cards (id, type, deck_id, front, back, state, srs_due, created_at) VALUES "
      "('z', 'vocab', 'd', 'f', 'b', 'ready', NULL, 'x'),"
      "('a', 'vocab', 'd', 'f', 'b', 'ready', NULL, 'x'),"
      "('m', 'concept', 'e', 'f', 'b', 'ready', NULL, 'x'),"
      "('dated', 'vocab', 'd', 'f', 'b', 'ready', '2027-01-01T00:00:00Z', 'x'),"
      "('used', 'vocab', 'd', 'f', 'b', 'consumed', NULL, 'x');"
      "INSERT INTO waits (id, session_id, source, started_at, duration_ms, card_shown) "
      "VALUES ('w', 's', 'x', 'y', 5000, 1);"));
  // The version-3 trigger counts this event right away. Filling the summaries a second time during
  // migration would make it 2, and expect_summaries_exact would notice.
  add_event(c, "e1", "a", "completed", "2026-12-16T08:00:10.000+00:00");
  ASSERT_TRUE(schema::migrate(c));
  EXPECT_EQ(user_version(c), schema::kCurrentVersion);
  EXPECT_EQ(*read_int(c, "SELECT COUNT(*) FROM cards"), 5);
  EXPECT_EQ(*read_int(c, "SELECT COUNT(*) FROM waits"), 1);
  EXPECT_EQ(*read_int(c, "SELECT COUNT(*) FROM card_events"), 1);
  EXPECT_EQ(*read_int(c, "SELECT n FROM serve_pool_sizes WHERE type = 'vocab' AND deck_id = 'd'"),
            2);
  expect_summaries_exact(c);
  test::expect_pool_exact(c);
}

TEST(Migrate, AFailedVersionFourStepLeavesTheVersionThreeFileAsItWas) {
  // A foreign table by the name of the pool's sizes, without their columns: filling it fails.
  Conn c = fresh();
  make_v3(c);
  ASSERT_TRUE(
      c.exec("CREATE TABLE serve_pool_sizes (x);"
             "INSERT INTO decks VALUES ('d', 'D', 'vocab', 0, 'x');"
             "INSERT INTO cards (id, type, deck_id, front, back, created_at) "
             "VALUES ('c1', 'vocab', 'd', 'f', 'b', 'x');"));
  ASSERT_FALSE(schema::migrate(c));
  EXPECT_EQ(user_version(c), 3);
  // Just the six version-3 triggers remain. A leftover pool trigger would make later writes to
  // cards fail or fill a pool that the version number says is not there.
  EXPECT_EQ(names(c, "trigger"),
            (std::vector<std::string>{"card_events_tally_delete", "card_events_tally_insert",
                                      "card_events_tally_update", "waits_total_delete",
                                      "waits_total_insert", "waits_total_update"}));
  // The pool table has to be gone as well, so that a later run can start the step from the
  // beginning.
  EXPECT_EQ(*read_int(c, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'serve_pool'"), 0);
  EXPECT_EQ(*read_int(c, "SELECT COUNT(*) FROM cards"), 1);
}

// What a build that knows an earlier version (2 or 3) does with a file of this one: its migration
// sees a version at or above its own and leaves the file alone, and its writes (to card_events:
// inserts, and the updates and deletes of a repair by hand; to cards: its serves and put-backs)
// keep the summaries and the pool exact through the file's triggers.
TEST(Migrate, ALaterVersionIsLeftAloneAndItsSummariesFollowEveryWrite) {
  Conn c = fresh();
  // The number has to stay above kCurrentVersion for this part to test a later version.
  ASSERT_TRUE(c.exec("CREATE TABLE unrelated (x); PRAGMA user_version = 6;"));
  ASSERT_TRUE(schema::migrate(c));
  EXPECT_EQ(names(c, "table"), std::vector<std::string>{"unrelated"});
  EXPECT_EQ(user_version(c), 6);

  Conn file = fresh();
  ASSERT_TRUE(schema::migrate(file));
  // The second run finds the current version and must succeed without creating or filling anything
  // again.
  ASSERT_TRUE(schema::migrate(file));
  // Starting point: c1 has two completions in minute 08:00. The flipped event e3 counts nowhere,
  // and e4 counts for c2 but in no minute.
  add_event(file, "e1", "c1", "completed", "2026-12-16T08:00:00.000+00:00");
  add_event(file, "e2", "c1", "completed", "2026-12-16T08:00:30.000+00:00");
  add_event(file, "e3", "c2", "flipped", "2026-12-16T08:01:00.000+00:00");
  add_event(file, "e4", "c2", "completed", "bad");
  expect_summaries_exact(file);
  // The event changes its minute but not its card: 08:00 drops from 2 to 1 and a new minute starts
  // at 1, while the tally of c1 stays at 2.
  ASSERT_TRUE(
      file.exec("UPDATE card_events SET created_at = '2026-12-17T00:00:00Z' WHERE id = 'e2'"));
  expect_summaries_exact(file);
  // An event that counted nowhere starts to count: c2 rises from 1 to 2, and minute 08:01 appears.
  ASSERT_TRUE(file.exec("UPDATE card_events SET action = 'completed' WHERE id = 'e3'"));
  expect_summaries_exact(file);
  // Now the card changes and the minute does not: c1 drops to 1 and c3 gets its first tally.
  ASSERT_TRUE(file.exec("UPDATE card_events SET card_id = 'c3' WHERE id = 'e1'"));
  expect_summaries_exact(file);
  // Deleting e1 brings both c3 and minute 08:00 to zero, so their rows must go. e4 never had a
  // minute, so its deletion may lower only the tally.
  ASSERT_TRUE(file.exec("DELETE FROM card_events WHERE id IN ('e1', 'e4')"));
  expect_summaries_exact(file);
  EXPECT_EQ(*read_int(file, "SELECT COUNT(*) FROM card_event_tallies WHERE card_id = 'c3'"), 0);
  // A DELETE without WHERE still fires the row triggers, here for the remaining e2 and e3.
  ASSERT_TRUE(file.exec("DELETE FROM card_events"));
  expect_summaries_exact(file);
  // A wait as the sessions write it: started, shown a card, ended with a length and an outcome.
  for (const char* step :
       {"INSERT INTO waits (id, session_id, source, started_at) VALUES ('w1', 's', 'x', 't'), "
        "('w2', 's', 'x', 't')",
        "UPDATE waits SET card_shown = 1, card_id = 'c' WHERE id = 'w1'",
        "UPDATE waits SET outcome = 'no_card' WHERE id = 'w2'",
        "UPDATE waits SET ended_at = 'u', duration_ms = 61000, outcome = 'returned' WHERE id = "
        "'w1'",
        "UPDATE waits SET duration_ms = 'long' WHERE id = 'w2'",
        "DELETE FROM waits WHERE id = 'w1'", "DELETE FROM waits"}) {
    // The check follows each statement, since the deletions at the end would hide an earlier wrong
    // total. An update of card_shown or outcome moves a wait from one group to another: the old
    // group has to lose it and the new one gain it. The text 'long' stays text in the column, so
    // w2 then counts in odd and adds nothing to ms.
    SCOPED_TRACE(step);
    ASSERT_TRUE(file.exec(step));
    expect_summaries_exact(file);
  }
  // With no source rows left the tables must be empty, not filled with zeros.
  EXPECT_EQ(*read_int(file, "SELECT COUNT(*) FROM card_event_tallies"), 0);
  EXPECT_EQ(*read_int(file, "SELECT COUNT(*) FROM completion_minutes"), 0);
  // Cards as the serving, spaced repetition, skips, purges and language changes write them.
  for (const char* step :
       {"INSERT INTO decks VALUES ('d', 'D', 'vocab', 0, 'x')",
        "INSERT INTO cards (id, type, deck_id, front, back, created_at) VALUES ('c1', 'vocab', "
        "'d', 'f', 'b', 'x'), ('c2', 'vocab', 'd', 'f', 'b', 'x'), ('c3', 'news', 'd', 'f', 'b', "
        "'x')",
        "UPDATE cards SET state = 'consumed' WHERE rowid = 1 AND state = 'ready'",
        "UPDATE cards SET srs_interval = 1, srs_due = 'x', state = 'ready' WHERE id = 'c1'",
        "UPDATE cards SET state = 'ready', srs_due = 'y' WHERE id = 'c2'",
        "UPDATE cards SET state = 'suppressed' WHERE id = 'c1'",
        "DELETE FROM cards WHERE type = 'news' AND state = 'ready'",
        "UPDATE cards SET state = 'suppressed' WHERE type = 'vocab'"}) {
    // The steps cover the ways out of the pool. c1, which has rowid 1, leaves by its state and
    // stays out when it returns with a due date. c2 leaves by the due date alone, its state being
    // ready throughout, and c3 leaves by deletion. The last update touches cards that are already
    // outside the pool, so nothing may be taken off its size a second time.
    SCOPED_TRACE(step);
    ASSERT_TRUE(file.exec(step));
    test::expect_pool_exact(file);
  }
}

TEST(Migrate, AFailedVersionThreeStepLeavesTheVersionTwoFileAsItWas) {
  // A foreign table by the name of a summary, without its columns: filling it fails.
  Conn c = fresh();
  make_v2(c);
  ASSERT_TRUE(c.exec("CREATE TABLE completion_minutes (x);"));
  add_event(c, "e1", "c1", "completed", "2026-12-16T08:00:00.000+00:00");
  ASSERT_FALSE(schema::migrate(c));
  EXPECT_EQ(user_version(c), 2);
  // No summary trigger may survive: one writing to the foreign table would make later inserts into
  // card_events fail.
  EXPECT_EQ(names(c, "trigger"), std::vector<std::string>{});
  // These four indexes come from the version-1 schema; the ones version 3 adds must be absent.
  EXPECT_EQ(names(c, "index"),
            (std::vector<std::string>{"idx_card_events_card", "idx_cards_news_batch",
                                      "idx_cards_serve", "idx_waits_started"}));
  EXPECT_EQ(*read_int(c, "SELECT COUNT(*) FROM card_events"), 1);
}

TEST(Migrate, AFailedStepLeavesTheFileAsItWas) {
  // A foreign file whose cards table already has category: the new column cannot be added. The
  // tables the schema text created before that step must not survive, nor may the version move.
  for (int version : {0, 1}) {
    Conn c = fresh();
    // The error expected below is the one from the category step, so the schema text before it has
    // to run on these tables. They therefore need the columns its indexes use, such as batch_date.
    ASSERT_TRUE(
        c.exec("CREATE TABLE decks (id TEXT PRIMARY KEY, name TEXT NOT NULL, usecase TEXT "
               "NOT NULL, is_builtin INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL);"
               "CREATE TABLE cards (id TEXT PRIMARY KEY, type TEXT, deck_id TEXT, "
               "state TEXT, srs_due TEXT, batch_date TEXT, category TEXT);"));
    ASSERT_TRUE(c.exec("PRAGMA user_version = " + std::to_string(version) + ";"));
    auto r = schema::migrate(c);
    ASSERT_FALSE(r);
    // Checking the message makes sure that the category step failed and not an earlier one, which
    // would leave the rollback of the created tables untested.
    EXPECT_NE(r.error().find("duplicate column name: category"), std::string::npos) << r.error();
    // SQLite keeps user_version in the database header, so it rolls back with the transaction like
    // the tables do.
    EXPECT_EQ(user_version(c), version);
    EXPECT_EQ(names(c, "table"), (std::vector<std::string>{"cards", "decks"}));
    EXPECT_TRUE(names(c, "index").empty());
    // A later start fails the same way instead of on a half-migrated file.
    EXPECT_FALSE(schema::migrate(c));
  }
}

TEST(Migrate, ForeignKeyOnDecksIsEnforced) {
  // This helper returns a database that already has its tables, unlike fresh().
  Conn c = test::memory_db();
  EXPECT_FALSE(
      c.exec("INSERT INTO cards (id, type, deck_id, front, back, created_at) "
             "VALUES ('c', 'vocab', 'missing', 'f', 'b', 'x');"));
  ASSERT_TRUE(
      c.exec("INSERT INTO decks VALUES ('d', 'D', 'vocab', 0, 'x');"
             "INSERT INTO cards (id, type, deck_id, front, back, created_at) "
             "VALUES ('c', 'vocab', 'd', 'f', 'b', 'x');"));
  // A deck with cards cannot be deleted, and its cards do not go with it. Code that replaces a
  // deck has to delete the cards first.
  EXPECT_FALSE(c.exec("DELETE FROM decks WHERE id = 'd';"));
}

}  // namespace
}  // namespace zoplin::db
