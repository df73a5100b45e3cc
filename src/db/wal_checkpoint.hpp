// Checkpoints of the write-ahead log from a connection of their own. SQLite's automatic
// checkpoint runs inside the commit that crosses its threshold, so under a burst of hook events
// one writer commit in a few hundred waited for the log's and the file's fsyncs, and every
// request behind it with it. From this second connection, outside the Db lock, a passive
// checkpoint copies the log into the file while the writer goes on appending.
#pragma once

#include <filesystem>
#include <memory>

#include "db/db.hpp"
#include "db/sqlite.hpp"
#include "util/result.hpp"

namespace zoplin::db {

class WalCheckpointer {
 public:
  // Opens the second connection to the file at `path`, then turns off the automatic checkpoints
  // of `db`'s connection; when the open fails they stay on.
  static Result<std::unique_ptr<WalCheckpointer>> start(Db& db, const std::filesystem::path& path);

  // Copies what the log holds into the file as far as no reader still needs it; a busy log (a
  // checkpoint of another connection in progress) is no error, the next pass takes it up. One
  // caller at a time.
  Result<void> checkpoint();

 private:
  explicit WalCheckpointer(Conn conn) : conn_(std::move(conn)) {}
  Conn conn_;
};

}  // namespace zoplin::db
