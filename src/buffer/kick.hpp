// The decision to start a refill of one card kind.
#pragma once

#include "context/app.hpp"
#include "db/card_kind.hpp"

namespace zoplin::buffer {

// Starts one background refill of the kind when it is switched on, not in its back-off after a
// failure, at or below its stock threshold and not already refilling; otherwise does nothing.
// Synchronous and cheap (a few indexed statements, no network): the run goes to the runtime's
// blocking pool. The caller must not hold the Db lock. Without a registered BufferManager or
// Runtime (before start-up has made them) nothing starts.
void kick_refill(App& app, db::CardKind kind);

}  // namespace zoplin::buffer
