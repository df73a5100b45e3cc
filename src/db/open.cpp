// The database steps of start-up.
#include "db/open.hpp"

#include <sys/stat.h>

#include <system_error>

#include "db/decks.hpp"
#include "db/schema.hpp"
#include "db/settings_defaults.hpp"

namespace zoplin::db {
namespace fs = std::filesystem;

Result<std::shared_ptr<Db>> open_database(const fs::path& path) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return Err{"cannot create " + path.parent_path().string() + ": " + ec.message()};

  TRY_ASSIGN(Conn conn, Conn::open(path));
  TRY(conn.exec("PRAGMA journal_mode = WAL; PRAGMA foreign_keys = ON;"));
  // A year of use makes a file of some 100 MB whose indexes the statistics and the serves walk;
  // SQLite's default 2 MB page cache would read most of those pages back from the OS each time.
  TRY(conn.exec("PRAGMA cache_size = -32768;"));

  // Owner-only modes; a missing file or a refused change is not an error.
  for (const char* suffix : {"", "-wal", "-shm"}) ::chmod((path.native() + suffix).c_str(), 0600);

  TRY(schema::migrate(conn));
  TRY(settings_defaults::seed_defaults(conn));
  TRY(decks::seed_starter_decks(conn));
  return std::make_shared<Db>(std::move(conn));
}

}  // namespace zoplin::db
