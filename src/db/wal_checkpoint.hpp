// Checkpoints of the write-ahead log from a connection of their own. SQLite's automatic
// checkpoint runs inside the commit that crosses its threshold, so under a burst of hook events
// one writer commit in a few hundred waited for the log's and the file's fsyncs, and every
// request behind it with it. From this second connection, outside the Db lock, a passive
// checkpoint copies the log into the file while the writer goes on appending. A writer restarts
// the log from its start by itself when, as its transaction begins, every frame of the log is in
// the file and no reader needs it; under steady commits a pass never finds that, so the log would
// only grow. Once the log passes a size, a pass copies what the writer appended meanwhile while
// the writer is between batches, and the next batch restarts the log: the copy under the Db lock
// is of the last moment's frames only, never the whole log.
// A restart leaves the log's file at the size it had: cutting it back inside the writer's commit
// (SQLite's journal_size_limit) held every batch behind it for tens of milliseconds while the file
// system freed its blocks. The file is cut instead once the writer rests, by a pass that finds no
// new frames since the pass before.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "db/db.hpp"
#include "db/sqlite.hpp"
#include "util/result.hpp"

namespace zoplin::db {

// The size of the log past which a pass has it restarted, and the size of its file past which a
// pass cuts the file once the writer rests.
inline constexpr std::int64_t kWalSizeLimit = 64LL * 1024 * 1024;

class WalCheckpointer {
 public:
  // Opens the second connection to the file at `path`, then turns off the automatic checkpoints
  // of `db`'s connection and its cutting of the log's file at a restart; when the open fails both
  // stay on. `db` outlives the checkpointer.
  static Result<std::unique_ptr<WalCheckpointer>> start(Db& db, const std::filesystem::path& path,
                                                        std::int64_t restart_above = kWalSizeLimit);

  // Copies what the log holds into the file as far as no reader still needs it; a busy log (a
  // checkpoint of another connection in progress) is no error, the next pass takes it up. When
  // the log's file is larger than the restart size, the pass copies again what came meanwhile,
  // as often as it takes for only a few frames to come, then takes the Db lock, so that no batch of
  // this process is under way, and copies the last frames: the next batch then starts the log again
  // from its beginning. A reader of another program that still needs the log leaves the restart to
  // a later pass; no pass waits for it. A pass that finds no frame added since the pass before,
  // the whole log in the file and the log's file larger than the restart size empties the file,
  // under the Db lock, since no batch is waiting for it then. One caller at a time.
  Result<void> checkpoint();

 private:
  WalCheckpointer(Db& db, Conn conn, std::filesystem::path wal, std::int64_t restart_above,
                  std::int64_t frame_size)
      : db_(db),
        conn_(std::move(conn)),
        wal_(std::move(wal)),
        restart_above_(restart_above),
        frame_size_(frame_size) {}
  // Frames in the log and frames of it in the file, after a passive pass.
  struct Pass {
    std::int64_t log = 0;
    std::int64_t copied = 0;
  };
  Result<Pass> pass();
  // Has the log restarted by the next batch: after `before`, the copies without the lock, then the
  // last one under it. The last pass.
  Result<Pass> restart(Pass before);
  // Empties the log's file when nothing needs it, under the Db lock.
  Result<void> cut_file();

  Db& db_;
  Conn conn_;
  std::filesystem::path wal_;
  std::int64_t restart_above_;
  // Bytes a frame takes in the log: its header and a page.
  std::int64_t frame_size_;
  // Frames in the log at the end of the pass before; -1 before the first.
  std::int64_t last_log_ = -1;
};

}  // namespace zoplin::db
