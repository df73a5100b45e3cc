// Checkpoints of the write-ahead log from a connection of their own. SQLite's automatic
// checkpoint runs inside the commit that crosses its threshold, so under a burst of hook events
// one writer commit in a few hundred waited for the log's and the file's fsyncs, and every
// request behind it with it. From this second connection, outside the Db lock, a passive
// checkpoint copies the log into the file while the writer goes on appending. A writer restarts
// the log from its start by itself when, as its transaction begins, every frame of the log is in
// the file and no reader needs it; under steady commits a pass never finds that, so the log would
// only grow. Once its file passes a size, a pass copies what the writer appended meanwhile while
// the writer is between batches, and the next batch restarts the log: the copy under the Db lock
// is of the last moment's frames only, never the whole log.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "db/db.hpp"
#include "db/sqlite.hpp"
#include "util/result.hpp"

namespace zoplin::db {

// The size of the log's file past which a pass has the log restarted, and the size SQLite cuts
// the file back to when a log restarts (journal_size_limit).
inline constexpr std::int64_t kWalSizeLimit = 64LL * 1024 * 1024;

class WalCheckpointer {
 public:
  // Opens the second connection to the file at `path`, then turns off the automatic checkpoints
  // of `db`'s connection; when the open fails they stay on. `db` outlives the checkpointer.
  static Result<std::unique_ptr<WalCheckpointer>> start(Db& db, const std::filesystem::path& path,
                                                        std::int64_t restart_above = kWalSizeLimit);

  // Copies what the log holds into the file as far as no reader still needs it; a busy log (a
  // checkpoint of another connection in progress) is no error, the next pass takes it up. When
  // the log's file is larger than the restart size, the pass copies again what came meanwhile,
  // as often as it takes for only a few frames to come, then takes the Db lock, so that no batch of
  // this process is under way, and copies the last frames: the next batch then starts the log again
  // from its beginning. A reader of another program that still needs the log leaves the restart to
  // a later pass; no pass waits for it. One caller at a time.
  Result<void> checkpoint();

 private:
  WalCheckpointer(Db& db, Conn conn, std::filesystem::path wal, std::int64_t restart_above)
      : db_(db), conn_(std::move(conn)), wal_(std::move(wal)), restart_above_(restart_above) {}
  // Frames in the log and frames of it in the file, after a passive pass.
  struct Pass {
    std::int64_t log = 0;
    std::int64_t copied = 0;
  };
  Result<Pass> pass();

  Db& db_;
  Conn conn_;
  std::filesystem::path wal_;
  std::int64_t restart_above_;
};

}  // namespace zoplin::db
