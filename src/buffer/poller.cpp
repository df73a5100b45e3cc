// The poller's pass: a kick per polled kind.
#include "buffer/poller.hpp"

#include "buffer/kick.hpp"
#include "db/card_kind.hpp"
#include "runtime/runtime.hpp"

namespace zoplin::buffer {
// Ties a repeating timer to kick_refill, so a kind whose back-off has run out gets another try
// without waiting for a serve.
Poller::Poller(runtime::Timers& timers, App& app)
    : periodic(timers, "buffer poller", kPollInterval, [&app] {
        // kick_refill catches what a kick throws, so trouble with one kind does not cost the later
        // ones their turn.
        for (db::CardKind kind : db::kAllCardKinds) kick_refill(app, kind);
      }) {}

void spawn_poller(App& app) { spawn_poller(app, app.runtime().store_timers()); }

void spawn_poller(App& app, runtime::Timers& timers) { app.state<Poller>(timers, app); }

}  // namespace zoplin::buffer
