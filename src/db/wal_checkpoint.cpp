// The checkpointing connection and its passes.
#include "db/wal_checkpoint.hpp"

#include <system_error>

#include <fmt/format.h>

namespace zoplin::db {

Result<std::unique_ptr<WalCheckpointer>> WalCheckpointer::start(Db& db,
                                                                const std::filesystem::path& path,
                                                                std::int64_t restart_above) {
  TRY_ASSIGN(Conn conn, Conn::open(path));
  TRY(conn.exec(fmt::format("PRAGMA journal_size_limit = {};", kWalSizeLimit)));
  // Only a restart waits (a passive pass never does): for readers to leave the log, while the Db
  // lock holds this process's statements back. A reader of another program that stays longer
  // leaves the log to the next pass instead of stalling the hooks for the whole busy timeout.
  conn.set_busy_timeout(kRestartWait);
  auto checkpointer = std::unique_ptr<WalCheckpointer>(
      new WalCheckpointer(db, std::move(conn), path.native() + "-wal", restart_above));
  TRY(db.conn()->exec("PRAGMA wal_autocheckpoint = 0;"));
  return checkpointer;
}

Result<void> WalCheckpointer::run(const char* pragma) {
  // One row: busy, frames in the log, frames copied; a busy log is reported in the row, not as an
  // error.
  TRY_ASSIGN(Stmt stmt, conn_.prepare(pragma));
  TRY_ASSIGN(bool row, stmt.step());
  (void)row;
  return ok();
}

Result<void> WalCheckpointer::checkpoint() {
  TRY(run("PRAGMA wal_checkpoint(PASSIVE)"));
  std::error_code ec;
  const auto size = std::filesystem::file_size(wal_, ec);
  if (ec || static_cast<std::int64_t>(size) <= restart_above_) return ok();
  auto between_batches = db_.conn();
  return run("PRAGMA wal_checkpoint(TRUNCATE)");
}

}  // namespace zoplin::db
