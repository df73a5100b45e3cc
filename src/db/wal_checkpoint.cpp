// The checkpointing connection and its passes.
#include "db/wal_checkpoint.hpp"

#include <chrono>
#include <system_error>

#include <fmt/format.h>

namespace zoplin::db {
namespace {

// Frames (pages) appended since the pass before, few enough that the pass under the Db lock is
// over in about the time of its two fsyncs; and how many passes may run before it regardless.
constexpr std::int64_t kFewFrames = 256;
constexpr int kMaxUnlockedPasses = 6;
// What a frame of the log holds besides its page.
constexpr std::int64_t kFrameHeader = 24;

}  // namespace

Result<std::unique_ptr<WalCheckpointer>> WalCheckpointer::start(Db& db,
                                                                const std::filesystem::path& path,
                                                                std::int64_t restart_above) {
  TRY_ASSIGN(Conn conn, Conn::open(path));
  // A passive pass never waits; the pass that cuts the file holds the Db lock, so a reader or
  // writer of another program that holds the log has it give up at once.
  conn.set_busy_timeout(std::chrono::milliseconds(0));
  const auto page_size = read_int(conn, "PRAGMA page_size");
  if (!page_size) return Err{fmt::format("page size: {}", conn.last_error())};
  auto checkpointer = std::unique_ptr<WalCheckpointer>(new WalCheckpointer(
      db, std::move(conn), path.native() + "-wal", restart_above, *page_size + kFrameHeader));
  // The writer restarts the log; -1 has it leave the file as it is (cut_file cuts it).
  TRY(db.conn()->exec("PRAGMA wal_autocheckpoint = 0; PRAGMA journal_size_limit = -1;"));
  return checkpointer;
}

Result<WalCheckpointer::Pass> WalCheckpointer::pass() {
  // One row: busy, frames in the log, frames copied; a busy log is reported in the row, not as an
  // error, and a passive pass never waits for a lock.
  TRY_ASSIGN(Stmt stmt, conn_.prepare("PRAGMA wal_checkpoint(PASSIVE)"));
  TRY_ASSIGN(bool row, stmt.step());
  if (!row) return Pass{};
  return Pass{stmt.int64(1), stmt.int64(2)};
}

Result<WalCheckpointer::Pass> WalCheckpointer::restart(Pass before) {
  // What the writer appended during each pass is copied by the next, still without the lock,
  // until a pass finds only a few new frames (copying outruns the writer, so that takes one or
  // two passes): what is left for the locked pass is the last moment's frames. A pass copies the
  // log as it was when the pass began, so its own count says nothing of what came meanwhile.
  for (int n = 0; n < kMaxUnlockedPasses; ++n) {
    TRY_ASSIGN(Pass next, pass());
    if (next.log - before.log <= kFewFrames) break;
    before = next;
  }
  auto between_batches = db_.conn();
  return pass();
}

Result<void> WalCheckpointer::cut_file() {
  auto between_batches = db_.conn();
  // A reader of another program that still needs the log makes it busy, which the row reports;
  // a later pass tries again.
  TRY_ASSIGN(Stmt stmt, conn_.prepare("PRAGMA wal_checkpoint(TRUNCATE)"));
  TRY(stmt.step());
  return ok();
}

Result<void> WalCheckpointer::checkpoint() {
  TRY_ASSIGN(Pass first, pass());
  const bool resting = first.log == last_log_ && first.copied == first.log;
  if (first.log * frame_size_ > restart_above_) {
    TRY_ASSIGN(Pass last, restart(first));
    last_log_ = last.log;
    return ok();
  }
  last_log_ = first.log;
  if (!resting) return ok();
  std::error_code ec;
  const auto size = std::filesystem::file_size(wal_, ec);
  if (ec || static_cast<std::int64_t>(size) <= restart_above_) return ok();
  return cut_file();
}

}  // namespace zoplin::db
