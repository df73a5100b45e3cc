// The schema of zoplin.db and its upgrade by PRAGMA user_version.
#pragma once

#include <string_view>

#include "db/sqlite.hpp"

namespace zoplin::db::schema {

inline constexpr int kCurrentVersion = 5;

// The schema text of version 1 (every table but cards.category), each object created only if it
// does not exist yet.
extern const std::string_view kSchemaV1;

// The additions of version 3: indexes, and summary tables filled and kept by triggers.
extern const std::string_view kSchemaV3;

// Brings the file to version 5. A file of a later version is left as it is (every step only
// adds, so this build still reads and writes it). All steps run in one transaction, so a failure or
// a crash leaves the file as it was. Returns the SQLite error of the first statement that failed.
Result<void> migrate(Conn& conn);

}  // namespace zoplin::db::schema
