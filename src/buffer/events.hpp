// What every stage of the card buffer shares: a kind's servable stock and threshold, the back-off
// after a failed refill, the check that opens a refill run, and the log in buffer_events. Every
// function takes a connection whose Db lock the caller holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/card_kind.hpp"
#include "db/sqlite.hpp"
#include "util/clock.hpp"
#include "util/json.hpp"

namespace zoplin::buffer {

// A refill may start while the ready count is at most this.
std::int64_t refill_threshold(db::CardKind kind);

// Servable generated or news cards of the kind: ready, due, not starter, not in a disabled deck.
// 0 on any error.
std::int64_t ready_count(db::Conn& conn, db::CardKind kind,
                         const util::Clock& clock = util::system_clock());

// ready_count(conn, kind) > refill_threshold(kind), reading no more rows than it needs.
bool above_threshold(db::Conn& conn, db::CardKind kind,
                     const util::Clock& clock = util::system_clock());

// True while the kind's latest refill_fail is less than 600 s old and no refill_ok followed it.
// A failure stamped in the future (a clock that was ahead and was then put back) holds nothing
// back, else the kind would stay blocked until that date.
bool recently_failed(db::Conn& conn, db::CardKind kind,
                     const util::Clock& clock = util::system_clock());

// The ready count when a refill may proceed, after logging refill_start; nothing when the stock is
// above the threshold.
std::optional<std::int64_t> begin_refill_check(db::Conn& conn, db::CardKind kind,
                                               const util::Clock& clock = util::system_clock());

// Records the failure (its back-off starts) and logs "[zoplin][buffer] refill {kind} failed:
// {error}", at most one line a minute per kind, the next line counting the runs held back.
void log_refill_fail(db::Conn& conn, db::CardKind kind, std::string_view error,
                     const util::Clock& clock = util::system_clock());

// Forgets the failure lines' limits, so that a test sees its own first failure logged.
void reset_fail_lines();

// Appends one row; `usecase` is a kind's name or "serve"; `detail` is stored as compact JSON with
// sorted keys. Errors are dropped: the log never fails its caller.
void log_buffer_event(db::Conn& conn, std::string_view usecase, std::string_view event,
                      const json& detail, const util::Clock& clock = util::system_clock());

// "<hex nanoseconds>-<hex counter>", from the counter shared with generated and news card ids.
std::string new_event_id(const util::Clock& clock = util::system_clock());

}  // namespace zoplin::buffer
