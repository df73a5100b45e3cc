// Opening zoplin.db the way start-up needs it: directories, open flags, pragmas, owner-only file
// modes, migration and seeding, in that order.
#pragma once

#include <filesystem>
#include <memory>

#include "db/db.hpp"

namespace zoplin::db {

// Opens (creating when missing) and prepares the database at `path`; any failure but the file
// modes is returned and nothing is kept open.
Result<std::shared_ptr<Db>> open_database(const std::filesystem::path& path);

}  // namespace zoplin::db
