// Reading and writing the settings table: the whole map, the pages' write path, and the quick
// questions of the wait path (agent sources, card kinds switched off). Every
// function takes a connection whose Db lock the caller holds; reads never fail towards callers.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/card_kind.hpp"
#include "db/sqlite.hpp"
#include "util/clock.hpp"
#include "util/json.hpp"

namespace zoplin::settings {

// Every row, key to JSON value, keys in ascending byte order. A value that is not JSON comes back
// as a JSON string holding the raw text.
using SettingsMap = std::map<std::string, json>;
SettingsMap get_all(db::Conn& conn);

// The 18 keys the pages may change.
bool user_settable(std::string_view key);

// Stores `value` as compact JSON under one of the user-settable keys. Fails with
// "unknown or protected setting key: {key}" for any other key, and with
// "setting has no row: {key}" when the key's row is missing, since nothing would be stored.
Result<void> set(db::Conn& conn, std::string_view key, const json& value);

// Whether waits and agent events of this source are handled; true when the setting is missing or
// malformed.
bool source_enabled(db::Conn& conn, std::string_view source);

// Writes the switch of one card kind.
void set_mode_for_type(db::Conn& conn, db::CardKind kind, bool on);

// The names of the card kinds switched off, in the order concept, news, vocab: the serving's
// excluded list. A kind is off only when its switch holds the JSON boolean false.
std::vector<std::string> disabled_card_types(db::Conn& conn);

// The switch key of a card kind.
std::string_view switch_key_for(db::CardKind kind);

}  // namespace zoplin::settings
