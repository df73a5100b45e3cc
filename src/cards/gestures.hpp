// What the user's gestures on a card do to the store: the card-event log, a skipped card put back,
// a link saved for later, a kind switched off by a long press, and a wait's outcome. Each runs on
// a connection whose Db lock the caller holds for the whole call. A gesture answers the failure of
// its event row, so the page never shows a failed save as done; a failed card update before it is
// dropped, so a gesture may be applied in part (the event written although the update failed).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "db/sqlite.hpp"
#include "util/clock.hpp"

namespace zoplin::cards {

// Writes one card_events row with an "evt-" id; a missing wait is stored as NULL.
Result<void> record_card_event(db::Conn& conn, std::string_view card_id,
                               const std::optional<std::string>& wait_id, std::string_view action,
                               const util::Clock& clock = util::system_clock());

// Puts the card back in the pool, due again in ten minutes, and records "tap_skip".
Result<void> apply_tap_skip(db::Conn& conn, std::string_view card_id,
                            const std::optional<std::string>& wait_id,
                            const util::Clock& clock = util::system_clock());

// Adds a saved link with the card's source URL (empty when it has none; every call adds a row)
// and records "save_later"; a failed saved link is answered without recording the event.
Result<void> apply_save_later(db::Conn& conn, std::string_view card_id,
                              const std::optional<std::string>& wait_id,
                              const util::Clock& clock = util::system_clock());

// Switches the card's kind off and suppresses the card, then records "longpress_skip" (also for a
// card that does not exist). Answers the card's kind, or nothing for an unknown card; or the
// event row's failure.
Result<std::optional<std::string>> apply_longpress_skip(
    db::Conn& conn, std::string_view card_id, const std::optional<std::string>& wait_id,
    const util::Clock& clock = util::system_clock());

// Sets the wait's outcome, except over "starved" and "no_card": those record that no card could
// be served, and the dismissal that follows must not hide them from the starvation figures.
void set_wait_outcome(db::Conn& conn, std::string_view wait_id, std::string_view outcome);

}  // namespace zoplin::cards
