// The database steps of start-up.
#include "db/open.hpp"

#include <sys/stat.h>

#include <thread>

#include <fmt/format.h>

#include "db/decks.hpp"
#include "db/schema.hpp"
#include "db/settings_defaults.hpp"
#include "db/wal_checkpoint.hpp"
#include "util/files.hpp"

namespace zoplin::db {
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// SQLite answers a switch of the journal mode that meets another connection's lock at once,
// without waiting in the busy handler: two copies opening the same store at the same instant
// (a fresh or empty file above all) race on it. The switch is retried until the wait is over.
Result<void> switch_to_wal(Conn& conn, Clock::time_point deadline) {
  for (;;) {
    auto switched = conn.exec("PRAGMA journal_mode = WAL;");
    if (switched || !conn.busy() || Clock::now() >= deadline) return switched;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

Result<void> prepare(Conn& conn, const fs::path& path, Clock::time_point deadline) {
  TRY(switch_to_wal(conn, deadline));
  TRY(conn.exec("PRAGMA foreign_keys = ON;"));
  // In WAL mode NORMAL writes each commit to the log without waiting for the disk: a commit is in
  // the kernel's page cache when it returns, so the program being killed loses nothing (a test
  // kills the running application under hook traffic to check it); only a power loss or a kernel
  // crash can lose the last commits, never the file's consistency. FULL would add an fsync to
  // every hook event and every serve.
  TRY(conn.exec("PRAGMA synchronous = NORMAL;"));
  // A year of use makes a file of some 100 MB whose indexes the statistics and the serves walk;
  // SQLite's default 2 MB page cache would read most of those pages back from the OS each time.
  TRY(conn.exec("PRAGMA cache_size = -32768;"));
  // A statement or transaction that changes more than 64 KiB of pages (one insert into cards
  // touches its table, six indexes and the serving pool) keeps their first images for its own
  // rollback in a temporary file that SQLite creates, writes and removes each time; in memory it
  // costs a refill's batch a third of its time less, and the images never exceed what one
  // transaction changes.
  TRY(conn.exec("PRAGMA temp_store = MEMORY;"));
  // A checkpoint that restarts the log cuts its file back to this size; without a limit the file
  // keeps the largest size a burst of commits ever gave it. The checkpointer, once started, cuts
  // the file itself when the writer rests (wal_checkpoint.hpp).
  TRY(conn.exec(fmt::format("PRAGMA journal_size_limit = {};", kWalSizeLimit)));

  // Files left by an older version may be wider; a missing file or a refused change is not an
  // error.
  for (const char* suffix : {"", "-wal", "-shm"}) ::chmod((path.native() + suffix).c_str(), 0600);

  TRY(schema::migrate(conn));
  // One transaction: the starter decks' version is read, the old decks dropped and the new ones
  // written with no other copy's seeding in between (two copies started at the same instant would
  // otherwise drop the deck that the other is filling).
  return in_write_transaction(conn, [&conn]() -> Result<void> {
    TRY(settings_defaults::seed_defaults(conn));
    return decks::seed_starter_decks(conn);
  });
}

}  // namespace

Result<std::shared_ptr<Db>> open_database(const fs::path& path,
                                          std::chrono::milliseconds lock_wait) {
  // Owner-only from the first byte: SQLite gives the -wal and -shm files the database's mode.
  TRY(util::files::create_private_dirs(path.parent_path()));
  TRY(util::files::ensure_private_file(path));
  TRY_ASSIGN(Conn conn, Conn::open(path));
  conn.set_busy_timeout(lock_wait);
  const auto start = Clock::now();
  if (auto r = prepare(conn, path, start + lock_wait); !r) {
    // Said only of a lock that lasted the whole wait.
    if (!conn.busy() || Clock::now() - start < lock_wait) return Err{r.error()};
    return Err{fmt::format("{} (another program held the store for {:g} s)", r.error(),
                           std::chrono::duration<double>(lock_wait).count())};
  }
  return std::make_shared<Db>(std::move(conn));
}

}  // namespace zoplin::db
