// The checkpointing connection and its passes.
#include "db/wal_checkpoint.hpp"

namespace zoplin::db {

Result<std::unique_ptr<WalCheckpointer>> WalCheckpointer::start(Db& db,
                                                                const std::filesystem::path& path) {
  TRY_ASSIGN(Conn conn, Conn::open(path));
  auto checkpointer = std::unique_ptr<WalCheckpointer>(new WalCheckpointer(std::move(conn)));
  TRY(db.conn()->exec("PRAGMA wal_autocheckpoint = 0;"));
  return checkpointer;
}

Result<void> WalCheckpointer::checkpoint() {
  // One row: busy, frames in the log, frames copied; a busy log is reported in the row, not as an
  // error.
  TRY_ASSIGN(Stmt stmt, conn_.prepare("PRAGMA wal_checkpoint(PASSIVE)"));
  TRY_ASSIGN(bool row, stmt.step());
  (void)row;
  return ok();
}

}  // namespace zoplin::db
