// Checkpoints from a connection of their own: the writer's automatic ones off, the log copied into
// the file by a pass, a reader's snapshot no error, and a file that cannot be opened.
#include "db/wal_checkpoint.hpp"

#include <future>

#include <gtest/gtest.h>

#include "db/open.hpp"
#include "support/test_env.hpp"

namespace zoplin::db {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kRows = 160;

// Writes 5 MB in 160 commits, past SQLite's automatic threshold of 1000 pages of log, at which
// the writer would have copied the log into the file itself.
void write_rows(Db& db) {
  auto c = db.conn();
  ASSERT_TRUE(c->exec("CREATE TABLE IF NOT EXISTS filler (b BLOB)"));
  for (int i = 0; i < kRows; ++i)
    ASSERT_TRUE(c->exec("INSERT INTO filler VALUES (zeroblob(32768))")) << c->last_error();
}

class WalCheckpointTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = open_database(path_);
    ASSERT_TRUE(db) << db.error();
    db_ = *db;
  }
  std::uintmax_t file_size() { return fs::file_size(path_); }

  test::TempDir dir_;
  fs::path path_ = dir_.path() / "zoplin.db";
  std::shared_ptr<Db> db_;
};

TEST_F(WalCheckpointTest, TheWriterLeavesTheLogAndAPassCopiesItIntoTheFile) {
  auto checkpointer = WalCheckpointer::start(*db_, path_);
  ASSERT_TRUE(checkpointer) << checkpointer.error();
  EXPECT_EQ(*read_int(*db_->conn(), "PRAGMA wal_autocheckpoint"), 0);

  const auto before = file_size();
  write_rows(*db_);
  EXPECT_EQ(file_size(), before) << "the writer's commits checkpointed by themselves";
  ASSERT_TRUE((*checkpointer)->checkpoint());
  EXPECT_GE(file_size(), before + kRows * 32768);
  EXPECT_EQ(*read_int(*db_->conn(), "SELECT COUNT(*) FROM filler"), kRows);
}

TEST_F(WalCheckpointTest, AReaderHoldingASnapshotIsNoError) {
  auto checkpointer = WalCheckpointer::start(*db_, path_);
  ASSERT_TRUE(checkpointer) << checkpointer.error();
  auto reader = Conn::open(path_);
  ASSERT_TRUE(reader);
  ASSERT_TRUE(reader->exec("BEGIN; SELECT COUNT(*) FROM settings;"));
  write_rows(*db_);
  EXPECT_TRUE((*checkpointer)->checkpoint());
  ASSERT_TRUE(reader->exec("COMMIT"));
  EXPECT_TRUE((*checkpointer)->checkpoint());
}

// The frames in the log after one small commit of the writer: few once the log restarted.
std::int64_t frames_after_a_commit(Db& db, const fs::path& path) {
  EXPECT_TRUE(db.conn()->exec("INSERT INTO filler VALUES (1)"));
  auto other = Conn::open(path);
  EXPECT_TRUE(other);
  auto stmt = other->prepare("PRAGMA wal_checkpoint(PASSIVE)");
  EXPECT_TRUE(stmt);
  auto row = stmt->step();
  EXPECT_TRUE(row && *row);
  return stmt->int64(1);
}

// Under commits that never pause, passive passes never restart the log: past its size a pass
// copies it whole between the writer's batches (under the Db lock), so that the writer's next
// commit starts it again from its beginning; a reader of another connection that holds the log
// only defers that. Below the size a pass never takes the Db lock.
TEST_F(WalCheckpointTest, ALogPastItsSizeRestartsOnceNoReaderNeedsIt) {
  auto checkpointer = WalCheckpointer::start(*db_, path_, std::int64_t{1024} * 1024);
  ASSERT_TRUE(checkpointer) << checkpointer.error();
  auto reader = Conn::open(path_);
  ASSERT_TRUE(reader);
  ASSERT_TRUE(reader->exec("BEGIN; SELECT COUNT(*) FROM settings;"));
  write_rows(*db_);
  EXPECT_TRUE((*checkpointer)->checkpoint());
  EXPECT_GT(frames_after_a_commit(*db_, path_), kRows);
  ASSERT_TRUE(reader->exec("COMMIT"));

  // Past the size, the pass waits for the batch under way.
  std::future<Result<void>> pass;
  {
    auto batch = db_->conn();
    pass = std::async(std::launch::async, [&] { return (*checkpointer)->checkpoint(); });
    EXPECT_EQ(pass.wait_for(300ms), std::future_status::timeout);
  }
  ASSERT_EQ(pass.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(pass.get());
  EXPECT_LT(frames_after_a_commit(*db_, path_), 10);
  EXPECT_EQ(*read_int(*db_->conn(), "SELECT COUNT(*) FROM filler"), kRows + 2);

  // Below the size it does not wait.
  auto small = WalCheckpointer::start(*db_, path_);
  ASSERT_TRUE(small);
  write_rows(*db_);
  auto batch = db_->conn();
  auto unlocked = std::async(std::launch::async, [&] { return (*small)->checkpoint(); });
  ASSERT_EQ(unlocked.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(unlocked.get());
}

// A restart leaves the log's file as large as it grew, so that no batch waits for the file system
// to free its blocks; once a pass finds nothing new since the pass before, it empties the file. A
// reader of another program that holds the log puts that off, without an error.
TEST_F(WalCheckpointTest, TheLogsFileIsCutOnceTheWriterRestsNotWhileItWrites) {
  auto checkpointer = WalCheckpointer::start(*db_, path_, std::int64_t{1024} * 1024);
  ASSERT_TRUE(checkpointer) << checkpointer.error();
  const fs::path wal = path_.native() + "-wal";
  write_rows(*db_);
  const auto grown = fs::file_size(wal);
  ASSERT_GT(grown, std::uintmax_t{kRows} * 32768);

  ASSERT_TRUE((*checkpointer)->checkpoint());
  EXPECT_LT(frames_after_a_commit(*db_, path_), 10) << "the log did not restart";
  EXPECT_EQ(fs::file_size(wal), grown) << "the restarting commit cut the file";
  // The commit above is new to the next pass: the writer has not rested yet.
  ASSERT_TRUE((*checkpointer)->checkpoint());
  EXPECT_EQ(fs::file_size(wal), grown);

  // A reader whose snapshot holds a frame of the log, through a pass that finds nothing new.
  ASSERT_TRUE(db_->conn()->exec("INSERT INTO filler VALUES (1)"));
  auto reader = Conn::open(path_);
  ASSERT_TRUE(reader);
  ASSERT_TRUE(reader->exec("BEGIN; SELECT COUNT(*) FROM filler;"));
  EXPECT_TRUE((*checkpointer)->checkpoint());
  const auto put_off = std::chrono::steady_clock::now();
  EXPECT_TRUE((*checkpointer)->checkpoint());
  EXPECT_LT(std::chrono::steady_clock::now() - put_off, 1s) << "the cut waited for the reader";
  EXPECT_EQ(fs::file_size(wal), grown) << "cut under a reader's snapshot";
  ASSERT_TRUE(reader->exec("COMMIT"));

  EXPECT_TRUE((*checkpointer)->checkpoint());
  EXPECT_EQ(fs::file_size(wal), 0u);
  EXPECT_EQ(*read_int(*db_->conn(), "SELECT COUNT(*) FROM filler"), kRows + 2);
  // And the writer goes on from an empty log.
  EXPECT_LT(frames_after_a_commit(*db_, path_), 10);
  EXPECT_EQ(*read_int(*db_->conn(), "SELECT COUNT(*) FROM filler"), kRows + 3);
}

TEST_F(WalCheckpointTest, AFileThatCannotBeOpenedLeavesTheAutomaticCheckpointsOn) {
  auto checkpointer = WalCheckpointer::start(*db_, dir_.path() / "missing" / "zoplin.db");
  EXPECT_FALSE(checkpointer);
  EXPECT_EQ(*read_int(*db_->conn(), "PRAGMA wal_autocheckpoint"), 1000);
}

}  // namespace
}  // namespace zoplin::db
