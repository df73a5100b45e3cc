// Checkpoints of the write-ahead log from a connection of their own. SQLite's automatic
// checkpoint runs inside the commit that crosses its threshold, so under a burst of hook events
// one writer commit in a few hundred waited for the log's and the file's fsyncs, and every
// request behind it with it. From this second connection, outside the Db lock, a passive
// checkpoint copies the log into the file while the writer goes on appending. A passive
// checkpoint never restarts the log, so under steady commits the log would only grow: once its
// file passes a size, a pass restarts it while the writer is between batches.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "db/db.hpp"
#include "db/sqlite.hpp"
#include "util/result.hpp"

namespace zoplin::db {

// The size of the log's file past which a pass restarts the log, and the size SQLite cuts the
// file back to when a log restarts (journal_size_limit).
inline constexpr std::int64_t kWalSizeLimit = 64LL * 1024 * 1024;

// How long a restart waits for the log's readers to leave it.
inline constexpr std::chrono::milliseconds kRestartWait{200};

class WalCheckpointer {
 public:
  // Opens the second connection to the file at `path`, then turns off the automatic checkpoints
  // of `db`'s connection; when the open fails they stay on. `db` outlives the checkpointer.
  static Result<std::unique_ptr<WalCheckpointer>> start(Db& db, const std::filesystem::path& path,
                                                        std::int64_t restart_above = kWalSizeLimit);

  // Copies what the log holds into the file as far as no reader still needs it; a busy log (a
  // checkpoint of another connection in progress) is no error, the next pass takes it up. When
  // the log's file is larger than the restart size, the pass then takes the Db lock, so that no
  // batch of this process is under way, and truncates the log once every reader has left it (a
  // reader of another program that stays past kRestartWait leaves it for the next pass). One
  // caller at a time.
  Result<void> checkpoint();

 private:
  WalCheckpointer(Db& db, Conn conn, std::filesystem::path wal, std::int64_t restart_above)
      : db_(db), conn_(std::move(conn)), wal_(std::move(wal)), restart_above_(restart_above) {}
  Result<void> run(const char* pragma);

  Db& db_;
  Conn conn_;
  std::filesystem::path wal_;
  std::int64_t restart_above_;
};

}  // namespace zoplin::db
