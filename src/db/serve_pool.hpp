// The pool of ready cards without a due date (schema version 4): each kind and deck numbers its
// cards in slots 1..n, kept by the file's triggers, so a uniform draw over any set of kinds and
// decks costs a few index searches however many cards are ready.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "db/sqlite.hpp"

namespace zoplin::db::serve_pool {

// The rowid of a card drawn uniformly among the ready, undated cards of the kinds named in `types`
// outside the decks in `disabled`; nothing when there is none. An error when a statement fails or
// the drawn slot holds no such card, so the caller can fall back to a full search.
Result<std::optional<std::int64_t>> draw(Conn& conn, std::span<const std::string> types,
                                         const std::vector<std::string>& disabled);

}  // namespace zoplin::db::serve_pool
