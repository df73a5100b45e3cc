// A refill run: stocks one card kind with a generated batch (vocab, concept) or with news cards
// made from feed items, and records the outcome in buffer_events.
#pragma once

#include <string>

#include "app_context.hpp"

namespace zoplin::buffer {

// Runs one refill of `kind` to its end. Blocking: the refill task runs it on the runtime's
// blocking pool. The Db lock is taken for the check phase, for the news branch's read of its
// categories and known links, and for the record phase, and is never held while the run waits
// for the network or a retry pause. A run stopped by the stock check records nothing; any other
// run records refill_start and then exactly one refill_ok or refill_fail. Never fails towards
// its caller.
void run_refill(App& app, const std::string& kind);

}  // namespace zoplin::buffer
