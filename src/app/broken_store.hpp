// A store SQLite cannot read as a database (another program's file, or one damaged past its
// header): the start fails, and the user may keep it under another name and start afresh.
#pragma once

#include <filesystem>
#include <string_view>

#include "util/clock.hpp"
#include "util/result.hpp"

namespace zoplin::app {

// Whether a start-up error says the store is not a database.
bool store_is_not_a_database(std::string_view start_error);

// Renames `store` to "<name>.broken-%Y%m%d%H%M%S" (local time `now`; "-1", "-2", … appended when
// that name is taken), and its -wal and -shm files, when there are any, to that name followed by
// "-wal" and "-shm", so SQLite still pairs them. Nothing is deleted. Answers the new name.
Result<std::filesystem::path> move_store_aside(const std::filesystem::path& store,
                                               util::SysTime now);

}  // namespace zoplin::app
