// The starter decks seeded into every database.
#pragma once

#include "db/sqlite.hpp"

namespace zoplin::db::seed {

// Seeds or upgrades the built-in starter decks.
Result<void> seed_starter_decks(Conn& conn);

}  // namespace zoplin::db::seed
