// Schema migration from an empty file and from earlier versions, all or nothing.
#include "db/schema.hpp"

#include <gtest/gtest.h>

#include "support/test_env.hpp"

namespace zoplin::db {
namespace {

std::int64_t user_version(Conn& c) { return *read_int(c, "PRAGMA user_version"); }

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

Conn fresh() { return std::move(*Conn::open_memory()); }

// The version-1 schema as older builds left it: every table, cards without category.
void make_v1(Conn& c) {
  ASSERT_TRUE(c.exec(schema::kSchemaV1));
  ASSERT_TRUE(c.exec("PRAGMA user_version = 1;"));
}

TEST(Migrate, NewFileGetsEveryTableIndexAndTheCategoryColumnLast) {
  Conn c = fresh();
  ASSERT_TRUE(schema::migrate(c));
  EXPECT_EQ(user_version(c), 2);
  EXPECT_EQ(names(c, "table"),
            (std::vector<std::string>{"buffer_events", "card_events", "cards", "decks",
                                      "saved_links", "settings", "waits"}));
  EXPECT_EQ(names(c, "index"),
            (std::vector<std::string>{"idx_card_events_card", "idx_cards_news_batch",
                                      "idx_cards_serve", "idx_waits_started"}));
  auto cols = columns(c, "cards");
  ASSERT_EQ(cols.size(), 15u);
  EXPECT_EQ(cols.back(), "category");
}

TEST(Migrate, VersionOneKeepsItsRowsAndGainsANullCategory) {
  Conn c = fresh();
  make_v1(c);
  ASSERT_TRUE(
      c.exec("INSERT INTO decks VALUES ('d', 'D', 'vocab', 0, 'x');"
             "INSERT INTO cards (id, type, deck_id, front, back, created_at) "
             "VALUES ('c1', 'vocab', 'd', 'f', 'b', 'x');"));
  ASSERT_TRUE(schema::migrate(c));
  EXPECT_EQ(user_version(c), 2);
  EXPECT_EQ(*read_int(c, "SELECT COUNT(*) FROM cards WHERE id = 'c1' AND category IS NULL"), 1);
}

TEST(Migrate, VersionTwoIsLeftAlone) {
  Conn c = fresh();
  ASSERT_TRUE(c.exec("CREATE TABLE unrelated (x); PRAGMA user_version = 2;"));
  ASSERT_TRUE(schema::migrate(c));
  EXPECT_EQ(names(c, "table"), std::vector<std::string>{"unrelated"});
}

TEST(Migrate, AFailedStepLeavesTheFileAsItWas) {
  // A foreign file whose cards table already has category: the new column cannot be added. The
  // tables the schema text created before that step must not survive, nor may the version move.
  for (int version : {0, 1}) {
    Conn c = fresh();
    ASSERT_TRUE(
        c.exec("CREATE TABLE decks (id TEXT PRIMARY KEY, name TEXT NOT NULL, usecase TEXT "
               "NOT NULL, is_builtin INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL);"
               "CREATE TABLE cards (id TEXT PRIMARY KEY, type TEXT, deck_id TEXT, "
               "state TEXT, srs_due TEXT, batch_date TEXT, category TEXT);"));
    ASSERT_TRUE(c.exec("PRAGMA user_version = " + std::to_string(version) + ";"));
    auto r = schema::migrate(c);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("duplicate column name: category"), std::string::npos) << r.error();
    EXPECT_EQ(user_version(c), version);
    EXPECT_EQ(names(c, "table"), (std::vector<std::string>{"cards", "decks"}));
    EXPECT_TRUE(names(c, "index").empty());
    // A later start fails the same way instead of on a half-migrated file.
    EXPECT_FALSE(schema::migrate(c));
  }
}

TEST(Migrate, ForeignKeyOnDecksIsEnforced) {
  Conn c = test::memory_db();
  EXPECT_FALSE(
      c.exec("INSERT INTO cards (id, type, deck_id, front, back, created_at) "
             "VALUES ('c', 'vocab', 'missing', 'f', 'b', 'x');"));
  ASSERT_TRUE(
      c.exec("INSERT INTO decks VALUES ('d', 'D', 'vocab', 0, 'x');"
             "INSERT INTO cards (id, type, deck_id, front, back, created_at) "
             "VALUES ('c', 'vocab', 'd', 'f', 'b', 'x');"));
  EXPECT_FALSE(c.exec("DELETE FROM decks WHERE id = 'd';"));
}

}  // namespace
}  // namespace zoplin::db
