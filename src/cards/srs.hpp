// Spaced repetition: a completed card comes back later, on a ladder of growing intervals for
// vocabulary, a flat three days for knowledge cards, and never for news.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "db/card_kind.hpp"
#include "db/sqlite.hpp"
#include "util/clock.hpp"

namespace zoplin::cards {

// The delay before a card of this kind with this many past completions is due again; nothing
// for news, which is never rescheduled.
std::optional<std::chrono::seconds> next_delay(db::CardKind kind, std::int64_t interval);

// Puts a completed card back to ready with its next due date and one more completion. An unknown
// card id changes nothing and succeeds; a database error is returned. A stored type that names no
// kind climbs the vocabulary ladder. Runs under the caller's lock.
Result<void> schedule_after_complete(db::Conn& conn, std::string_view card_id,
                                     const util::Clock& clock = util::system_clock());

}  // namespace zoplin::cards
