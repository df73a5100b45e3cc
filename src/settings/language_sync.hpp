// Withdrawing generated cards when a setting that shaped them changes, and the starter decks that
// follow the interface language. Each function runs on a connection whose Db lock the caller
// holds, reports nothing back and drops statement errors.
#pragma once

#include <string_view>

#include "db/sqlite.hpp"

namespace zoplin::settings {

// After `key` was written: suppresses the ready generated cards of the kinds that key shapes;
// for `app_language` also switches the English starter decks off or on.
void purge_language_mismatched(db::Conn& conn, std::string_view key);

// Disables both starter decks for an interface language other than "english", enables them for
// "english"; the other entries of `disabled_decks` keep their order.
void sync_starter_decks_for_language(db::Conn& conn);

}  // namespace zoplin::settings
