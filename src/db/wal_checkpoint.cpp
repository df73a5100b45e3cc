// The checkpointing connection and its passes.
#include "db/wal_checkpoint.hpp"

#include <system_error>

#include <fmt/format.h>

namespace zoplin::db {
namespace {

// Frames (pages) appended since the pass before, few enough that the pass under the Db lock is
// over in about the time of its two fsyncs; and how many passes may run before it regardless.
constexpr std::int64_t kFewFrames = 256;
constexpr int kMaxUnlockedPasses = 6;

}  // namespace

Result<std::unique_ptr<WalCheckpointer>> WalCheckpointer::start(Db& db,
                                                                const std::filesystem::path& path,
                                                                std::int64_t restart_above) {
  TRY_ASSIGN(Conn conn, Conn::open(path));
  TRY(conn.exec(fmt::format("PRAGMA journal_size_limit = {};", kWalSizeLimit)));
  auto checkpointer = std::unique_ptr<WalCheckpointer>(
      new WalCheckpointer(db, std::move(conn), path.native() + "-wal", restart_above));
  TRY(db.conn()->exec("PRAGMA wal_autocheckpoint = 0;"));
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

Result<void> WalCheckpointer::checkpoint() {
  TRY_ASSIGN(Pass first, pass());
  std::error_code ec;
  const auto size = std::filesystem::file_size(wal_, ec);
  if (ec || static_cast<std::int64_t>(size) <= restart_above_) return ok();
  // What the writer appended during each pass is copied by the next, still without the lock,
  // until a pass finds only a few new frames (copying outruns the writer, so that takes one or
  // two passes): what is left for the locked pass is the last moment's frames. A pass copies the
  // log as it was when the pass began, so its own count says nothing of what came meanwhile.
  Pass before = first;
  for (int n = 0; n < kMaxUnlockedPasses; ++n) {
    TRY_ASSIGN(Pass next, pass());
    if (next.log - before.log <= kFewFrames) break;
    before = next;
  }
  auto between_batches = db_.conn();
  TRY(pass());
  return ok();
}

}  // namespace zoplin::db
