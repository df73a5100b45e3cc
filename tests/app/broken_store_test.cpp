// An unreadable store kept under another name: what counts as one, the name it gets, and its
// companion files going with it.
#include "app/broken_store.hpp"

#include <gmock/gmock.h>

#include "db/open.hpp"
#include "support/test_env.hpp"

namespace zoplin::app {
namespace {

namespace fs = std::filesystem;

// A file of 4096 'x' bytes lacks the SQLite header, so opening it fails with the real error text
// that the classifier has to recognise. A lock or a refused link says nothing about the file's
// content, so neither may count as a broken store.
TEST(BrokenStore, AStoreThatIsNotADatabaseIsToldApartFromOtherFailures) {
  test::TempDir dir;
  const fs::path store = dir.path() / "zoplin.db";
  test::write_file(store, std::string(4096, 'x'));
  auto opened = db::open_database(store);
  ASSERT_FALSE(opened);
  EXPECT_TRUE(store_is_not_a_database(opened.error())) << opened.error();
  EXPECT_FALSE(store_is_not_a_database("database is locked"));
  EXPECT_FALSE(store_is_not_a_database("refusing the symbolic link " + store.string()));
}

// 2026-12-17 04:30:00 local time.
util::SysTime at_half_past_four() {
  // tm_year counts from 1900 and tm_mon from 0, so 11 is December.
  std::tm tm{};
  tm.tm_year = 2026 - 1900;
  tm.tm_mon = 11;
  tm.tm_mday = 17;
  tm.tm_hour = 4;
  tm.tm_min = 30;
  // A negative value lets mktime work out whether daylight saving applies. As the instant is built
  // from local time, the names expected below hold in whatever zone the tests run.
  tm.tm_isdst = -1;
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(
      std::chrono::system_clock::from_time_t(std::mktime(&tm)));
}

TEST(BrokenStore, MovedAsideWithItsCompanionsUnderAFreeTimeStampedName) {
  test::TempDir dir;
  const fs::path store = dir.path() / "zoplin.db";
  test::write_file(store, "not a database");
  test::write_file(dir.path() / "zoplin.db-wal", "log");
  auto moved = move_store_aside(store, at_half_past_four());
  ASSERT_TRUE(moved) << moved.error();
  // The suffix is the local date and time run together: 2026-12-17 04:30:00 becomes
  // 20261217043000.
  EXPECT_EQ(*moved, dir.path() / "zoplin.db.broken-20261217043000");
  EXPECT_EQ(test::read_file(*moved), "not a database");
  // The companion's own suffix follows the whole new name, so it still pairs with the moved store.
  EXPECT_EQ(test::read_file(moved->native() + "-wal"), "log");
  EXPECT_FALSE(fs::exists(store));
  EXPECT_FALSE(fs::exists(dir.path() / "zoplin.db-wal"));

  // A second one within the same second keeps the first.
  test::write_file(store, "another");
  // The same instant gives a name that is already taken, so "-1" is added. Reading both files back
  // shows that the first was not overwritten.
  auto second = move_store_aside(store, at_half_past_four());
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(*second, dir.path() / "zoplin.db.broken-20261217043000-1");
  EXPECT_EQ(test::read_file(*moved), "not a database");
  EXPECT_EQ(test::read_file(*second), "another");
}

// With nothing to move, the caller gets an error and not a path to a file that does not exist.
TEST(BrokenStore, AMissingStoreIsAnError) {
  test::TempDir dir;
  auto moved = move_store_aside(dir.path() / "zoplin.db", at_half_past_four());
  ASSERT_FALSE(moved);
  EXPECT_THAT(moved.error(), ::testing::HasSubstr("cannot move"));
}

}  // namespace
}  // namespace zoplin::app
