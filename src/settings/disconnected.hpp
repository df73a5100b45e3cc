// The agents the user disconnected in the panel, which the automatic connection leaves alone: the
// internal setting `disconnected_sources`, a JSON array of source names ("claude_code", "codex").
// The row is absent until the first disconnect and is not among the keys the pages may write.
// Every function takes a connection whose Db lock the caller holds.
#pragma once

#include <string_view>

#include "db/sqlite.hpp"

namespace zoplin::settings {

// True when the user's last choice for `source` was to disconnect it. A missing or malformed row
// reads as no choice at all.
bool disconnected_by_user(db::Conn& conn, std::string_view source);

// Records (true) or clears (false) the user's disconnect of `source`; the other sources' records
// stay. Returns the SQLite error of the write.
Result<void> set_disconnected_by_user(db::Conn& conn, std::string_view source, bool disconnected);

}  // namespace zoplin::settings
