// Starter decks: seeded by the card store.
#include "db/decks.hpp"

namespace zoplin::db::seed {

Result<void> seed_starter_decks(Conn&) { return ok(); }

}  // namespace zoplin::db::seed
