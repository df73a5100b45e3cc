// Opening zoplin.db the way start-up needs it: directories, open flags, pragmas, owner-only file
// modes, migration and seeding, in that order.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>

#include "db/db.hpp"

namespace zoplin::db {

// How long start-up waits for a store that another program holds locked (a backup, a database
// browser with an edit open, a second copy of Zoplin migrating it) before it gives up.
inline constexpr std::chrono::milliseconds kStartupLockWait{10000};

// Opens (creating when missing) and prepares the database at `path`; any failure but the file
// modes is returned and nothing is kept open. Each step waits up to `lock_wait` for a lock held
// elsewhere; a store still locked then fails with a text that says so. The connection returned
// waits kBusyTimeout.
Result<std::shared_ptr<Db>> open_database(const std::filesystem::path& path,
                                          std::chrono::milliseconds lock_wait = kStartupLockWait);

}  // namespace zoplin::db
