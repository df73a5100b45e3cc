// The connection's statement cache: a statement that comes back from the cache behaves as a fresh
// one, and the cases where a cached statement could go wrong (in use twice, bindings left over,
// failed, outliving its connection) do not.
#include "db/sqlite.hpp"

#include <gtest/gtest.h>

namespace zoplin::db {
namespace {

Conn numbers() {
  auto conn = Conn::open_memory();
  EXPECT_TRUE(conn);
  EXPECT_TRUE(conn->exec("CREATE TABLE t (n INTEGER); INSERT INTO t VALUES (1), (2), (3);"));
  return std::move(*conn);
}

constexpr std::string_view kAbove = "SELECT COUNT(*) FROM t WHERE n > ?1";

TEST(StmtCache, AReusedStatementStartsOverWithItsNewBindings) {
  Conn c = numbers();
  for (auto [above, count] : {std::pair{0, 3}, {2, 1}, {3, 0}, {1, 2}})
    EXPECT_EQ(read_int(c, kAbove, above), count) << above;
  // A statement left half stepped goes back reset: the next user reads from the first row.
  {
    auto stmt = c.query("SELECT n FROM t ORDER BY n");
    ASSERT_TRUE(stmt);
    ASSERT_TRUE(*stmt->step());
    EXPECT_EQ(stmt->int64(0), 1);
  }
  EXPECT_EQ(read_int(c, "SELECT n FROM t ORDER BY n"), 1);
}

TEST(StmtCache, ABindingDoesNotCarryOverToTheNextUse) {
  Conn c = numbers();
  EXPECT_EQ(read_int(c, "SELECT COUNT(*) FROM t WHERE ?1 IS NULL OR n = ?1", 2), 1);
  // Nothing bound this time: ?1 is NULL again, not the 2 of the previous use.
  EXPECT_EQ(read_int(c, "SELECT COUNT(*) FROM t WHERE ?1 IS NULL OR n = ?1"), 3);
}

TEST(StmtCache, TheSameTextInUseTwiceGivesTwoStatements) {
  Conn c = numbers();
  auto outer = c.query("SELECT n FROM t ORDER BY n");
  ASSERT_TRUE(outer);
  ASSERT_TRUE(*outer->step());
  {
    auto inner = c.query("SELECT n FROM t ORDER BY n");
    ASSERT_TRUE(inner);
    ASSERT_TRUE(*inner->step());
    ASSERT_TRUE(*inner->step());
    EXPECT_EQ(inner->int64(0), 2);
  }
  // The inner one went back to the cache; the outer one still has its own place.
  ASSERT_TRUE(*outer->step());
  EXPECT_EQ(outer->int64(0), 2);
  Stmt moved = std::move(*outer);
  ASSERT_TRUE(*moved.step());
  EXPECT_EQ(moved.int64(0), 3);
}

TEST(StmtCache, AStatementThatFailedIsCompiledAfresh) {
  Conn c = numbers();
  EXPECT_EQ(read_int(c, kAbove, 0), 3);
  ASSERT_TRUE(c.exec("ALTER TABLE t RENAME TO gone;"));
  EXPECT_EQ(read_int(c, kAbove, 0), std::nullopt);
  // The failed statement was not kept: the next use compiles the text and fails there.
  auto failed = c.prepare(kAbove);
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("no such table"), std::string::npos) << failed.error();
  auto back = c.exec("ALTER TABLE gone RENAME TO t; INSERT INTO t VALUES (4);");
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(read_int(c, kAbove, 0), 4);
}

TEST(StmtCache, ReadableSeesTheSchemaAsItIsNow) {
  Conn c = numbers();
  EXPECT_TRUE(c.readable("t"));
  EXPECT_TRUE(c.readable("t"));  // the second from the cache
  ASSERT_TRUE(c.exec("DROP TABLE t;"));
  EXPECT_FALSE(c.readable("t"));
  ASSERT_TRUE(
      c.exec("CREATE TABLE \"odd\"\"name\" (n INTEGER); INSERT INTO \"odd\"\"name\" VALUES (7);"));
  EXPECT_TRUE(c.readable("odd\"name"));
  EXPECT_FALSE(c.readable("t"));
  ASSERT_TRUE(c.exec("CREATE TABLE t (n INTEGER); INSERT INTO t VALUES (7);"));
  EXPECT_TRUE(c.readable("t"));
  EXPECT_EQ(read_int(c, "SELECT n FROM t"), 7);
}

TEST(StmtCache, AStatementMayOutliveItsConnection) {
  std::optional<Stmt> kept;
  {
    Conn c = numbers();
    EXPECT_EQ(read_int(c, kAbove, 0), 3);  // one idle in the cache when the connection goes
    auto stmt = c.query(kAbove, 1);
    ASSERT_TRUE(stmt);
    kept.emplace(std::move(*stmt));
  }
  kept.reset();  // finalised, not handed to a cache that is gone (the sanitizer build checks)
  Conn a = numbers();
  Conn b = numbers();
  ASSERT_TRUE(b.exec("INSERT INTO t VALUES (9);"));
  EXPECT_EQ(read_int(a, kAbove, 0), 3);
  a = std::move(b);  // a's cache is emptied with its handle; b's comes along
  EXPECT_EQ(read_int(a, kAbove, 0), 4);
  EXPECT_FALSE(b.prepare("SELECT 1"));  // NOLINT(bugprone-use-after-move): the moved-from state
}

}  // namespace
}  // namespace zoplin::db
