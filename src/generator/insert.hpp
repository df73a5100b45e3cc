// Storing a generated batch: decks made on first use, cards whose front (trimmed, ASCII
// lower-cased) is new for their type, and the refill_ok record. All under the caller's Db lock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/card_kind.hpp"
#include "db/sqlite.hpp"
#include "generator/batch.hpp"
#include "generator/params.hpp"
#include "util/clock.hpp"

namespace zoplin::generator {

// The number of cards inserted, or the first database error. The batch commits once, and rows
// written before an error are committed too.
Result<std::int64_t> insert_batch(db::Conn& conn, db::CardKind kind, const GenParams& params,
                                  const std::vector<GenCard>& cards,
                                  const util::Clock& clock = util::system_clock());

// At most 60 fronts of the type, newest first, from every deck and state; empty on an error.
std::vector<std::string> existing_fronts(db::Conn& conn, db::CardKind kind);

}  // namespace zoplin::generator
