// Opening the database: directories, owner-only files, errors, and the lock taken twice.
#include "db/open.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "db/schema.hpp"
#include "db/wal_checkpoint.hpp"
#include "support/store_lock.hpp"
#include "support/test_env.hpp"

namespace zoplin::db {
namespace {

namespace fs = std::filesystem;
using test::mode_of;

TEST(OpenDatabase, CreatesMissingDirectoriesAndAnOwnerOnlyFile) {
  test::TempDir dir;
  auto path = dir.path() / "a" / "b" / "zoplin.db";
  auto db = open_database(path);
  ASSERT_TRUE(db) << db.error();
  EXPECT_EQ(mode_of(path), 0600u);
  auto c = (*db)->conn();
  EXPECT_EQ(*read_int(*c, "PRAGMA user_version"), schema::kCurrentVersion);
  EXPECT_EQ(*read_text(*c, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(*read_int(*c, "PRAGMA foreign_keys"), 1);
  EXPECT_EQ(*read_int(*c, "PRAGMA synchronous"), 1);  // NORMAL
  // The 24 defaults, device_id, and the starter version written by the deck seeding.
  EXPECT_EQ(*read_int(*c, "SELECT COUNT(*) FROM settings"), 26);
}

TEST(OpenDatabase, SecondOpenKeepsValuesAndTheWalFilesAreOwnerOnly) {
  test::TempDir dir;
  auto path = dir.path() / "zoplin.db";
  {
    auto db = open_database(path);
    ASSERT_TRUE(db);
    ASSERT_TRUE(
        (*db)->conn()->exec("UPDATE settings SET value = '7' WHERE key = 'trigger_delay_sec'"));
  }
  auto db = open_database(path);
  ASSERT_TRUE(db) << db.error();
  EXPECT_EQ(
      *read_text(*(*db)->conn(), "SELECT value FROM settings WHERE key = 'trigger_delay_sec'"),
      "7");
  for (const char* suffix : {"-wal", "-shm"}) {
    if (fs::exists(path.string() + suffix)) {
      EXPECT_EQ(mode_of(path.string() + suffix), 0600u);
    }
  }
}

// Restores the process's umask when the test ends.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(previous_); }

 private:
  mode_t previous_;
};

// Under a umask that narrows nothing, the directories and every file of the store are still
// owner-only while the connection is open: nothing is ever created wider and narrowed later.
TEST(OpenDatabase, OwnerOnlyModesUnderAPermissiveUmask) {
  ScopedUmask umask(0);
  test::TempDir dir;
  auto path = dir.path() / "data" / "com.zoplin.app" / "zoplin.db";
  auto db = open_database(path);
  ASSERT_TRUE(db) << db.error();
  // A write, so the -wal and -shm files exist.
  ASSERT_TRUE(
      (*db)->conn()->exec("UPDATE settings SET value = '4' WHERE key = 'trigger_delay_sec'"));
  EXPECT_EQ(mode_of(dir.path() / "data"), 0700u);
  EXPECT_EQ(mode_of(path.parent_path()), 0700u);
  for (const char* suffix : {"", "-wal", "-shm"}) {
    ASSERT_TRUE(fs::exists(path.string() + suffix)) << suffix;
    EXPECT_EQ(mode_of(path.string() + suffix), 0600u) << suffix;
  }
}

TEST(OpenDatabase, AWiderFileIsNarrowedAndALinkIsRefused) {
  ScopedUmask umask(0);
  test::TempDir dir;
  auto path = dir.path() / "zoplin.db";
  test::write_file(path, "");
  ::chmod(path.c_str(), 0666);
  ASSERT_TRUE(open_database(path));
  EXPECT_EQ(mode_of(path), 0600u);

  auto link = dir.path() / "link.db";
  fs::create_symlink(dir.path() / "elsewhere.db", link);
  auto linked = open_database(link);
  ASSERT_FALSE(linked);
  EXPECT_NE(linked.error().find("cannot open"), std::string::npos) << linked.error();
  EXPECT_FALSE(fs::exists(dir.path() / "elsewhere.db"));
}

TEST(OpenDatabase, ReportsWhatStoppedIt) {
  test::TempDir dir;
  test::write_file(dir.path() / "file", "x");
  auto under_file = open_database(dir.path() / "file" / "zoplin.db");
  ASSERT_FALSE(under_file);
  EXPECT_NE(under_file.error().find("cannot create"), std::string::npos) << under_file.error();

  test::write_file(dir.path() / "junk.db", std::string(4096, 'j'));
  auto junk = open_database(dir.path() / "junk.db");
  ASSERT_FALSE(junk);
  EXPECT_NE(junk.error().find("not a database"), std::string::npos) << junk.error();
}

// Two copies started at the same instant on the same store: both open it, whatever it was
// before, and it holds the starter decks once. A fresh or empty file makes both switch it to WAL at
// once, which SQLite refuses without waiting; each copy is a process of its own, as two starts
// are.
TEST(OpenDatabase, TwoStartsAtTheSameInstantBothOpenTheStore) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> arrange;
  } cases[] = {
      {"no file", [](const fs::path&) {}},
      {"an empty file", [](const fs::path& path) { test::write_file(path, ""); }},
      {"an existing store", [](const fs::path& path) { ASSERT_TRUE(open_database(path)); }},
      // Both copies drop the old starter decks and write the new ones.
      {"a store with older starter decks",
       [](const fs::path& path) {
         auto db = open_database(path);
         ASSERT_TRUE(db) << db.error();
         ASSERT_TRUE((*db)->conn()->execute(
             "UPDATE settings SET value = '1' WHERE key = 'starter_version'"));
       }},
  };
  test::TempDir alone;
  auto reference = open_database(alone.path() / "zoplin.db");
  ASSERT_TRUE(reference) << reference.error();
  const auto seeded_cards = *read_int(*(*reference)->conn(), "SELECT COUNT(*) FROM cards");
  reference->reset();
  for (const auto& c : cases) {
    for (int round = 0; round < 20; ++round) {
      SCOPED_TRACE(testing::Message() << c.what << ", round " << round);
      test::TempDir dir;
      const fs::path path = dir.path() / "zoplin.db";
      c.arrange(path);
      int go[2];
      int said[2];
      ASSERT_EQ(::pipe(go), 0);
      ASSERT_EQ(::pipe(said), 0);
      pid_t copies[2];
      for (pid_t& copy : copies) {
        copy = ::fork();
        ASSERT_GE(copy, 0);
        if (copy == 0) {
          char byte = 0;
          ::close(go[1]);
          (void)!::read(go[0], &byte, 1);
          auto db = open_database(path);
          const std::string text = db ? "" : db.error() + "\n";
          (void)!::write(said[1], text.data(), text.size());
          ::_exit(db ? 0 : 1);
        }
      }
      ::close(go[0]);
      ::close(said[1]);
      (void)!::write(go[1], "xx", 2);  // both at once
      ::close(go[1]);
      std::string errors;
      char buffer[512];
      for (ssize_t n; (n = ::read(said[0], buffer, sizeof buffer)) > 0;)
        errors.append(buffer, static_cast<std::size_t>(n));
      ::close(said[0]);
      for (pid_t copy : copies) {
        int status = 0;
        ASSERT_EQ(::waitpid(copy, &status, 0), copy);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << errors;
      }
      auto db = open_database(path);
      ASSERT_TRUE(db) << db.error();
      EXPECT_EQ(*read_int(*(*db)->conn(), "PRAGMA user_version"), schema::kCurrentVersion);
      EXPECT_EQ(*read_int(*(*db)->conn(), "SELECT COUNT(*) FROM cards"), seeded_cards);
    }
  }
}

#ifndef NDEBUG
// Another program holding the write lock at start-up: the open waits for it, and fails with the
// reason only when the lock outlasts its wait. The connection then waits the shorter busy timeout.
TEST(OpenDatabase, WaitsForAStoreThatAnotherProgramHoldsLocked) {
  using namespace std::chrono_literals;
  test::TempDir dir;
  auto path = dir.path() / "zoplin.db";
  ASSERT_TRUE(open_database(path));
  {
    test::StoreLock lock(path);
    ASSERT_TRUE(lock.held());
    const auto start = std::chrono::steady_clock::now();
    auto refused = open_database(path, 600ms);
    ASSERT_FALSE(refused);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 600ms);
    EXPECT_EQ(refused.error(), "database is locked (another program held the store for 0.6 s)");
  }
  {
    test::StoreLock lock(path);
    std::thread letting_go([&] {
      std::this_thread::sleep_for(1s);
      lock.release();
    });
    auto db = open_database(path);
    letting_go.join();
    ASSERT_TRUE(db) << db.error();
    EXPECT_EQ(*read_int(*(*db)->conn(), "PRAGMA journal_size_limit"), kWalSizeLimit);
    // The open's own wait is not left behind: a statement waits kBusyTimeout for another
    // program's lock.
    test::StoreLock again(path);
    ASSERT_TRUE(again.held());
    const auto began = std::chrono::steady_clock::now();
    EXPECT_FALSE((*db)->conn()->exec("BEGIN IMMEDIATE; ROLLBACK;"));
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_GE(took, kBusyTimeout);
    EXPECT_LT(took, kBusyTimeout + 1s);
  }
}

TEST(DbDeathTest, TakingTheLockTwiceOnOneThreadAborts) {
  auto conn = Conn::open_memory();
  Db db(std::move(*conn));
  EXPECT_DEATH(
      {
        auto first = db.conn();
        auto second = db.conn();
      },
      "database lock taken again");
}
#endif

TEST(Db, LockSerialisesThreads) {
  Db db(std::move(*Conn::open_memory()));
  ASSERT_TRUE(db.conn()->exec("CREATE TABLE n (v INTEGER); INSERT INTO n VALUES (0);"));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&db] {
      for (int i = 0; i < 100; ++i) {
        auto c = db.conn();
        auto v = *read_int(*c, "SELECT v FROM n");
        ASSERT_TRUE(c->execute("UPDATE n SET v = ?1", v + 1));
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(*read_int(*db.conn(), "SELECT v FROM n"), 400);
}

}  // namespace
}  // namespace zoplin::db
