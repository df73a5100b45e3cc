// The poller that asks for refills of every polled kind once a minute.
#pragma once

#include "context/app.hpp"
#include "runtime/periodic.hpp"
#include "runtime/timers.hpp"

namespace zoplin::buffer {

// The poller task, feature state of the App (its own type, so that the App holds it beside the
// shell's other periodic tasks).
struct Poller {
  Poller(runtime::Timers& timers, App& app);
  runtime::Periodic periodic;
};

// Kicks vocab, concept and news at once, then again 60 s after each pass ends, on the runtime's
// store pool (a kick takes the Db lock); the App holds the poller. Called once at
// start-up. The overload takes the timers to run on (virtual time in tests).
void spawn_poller(App& app);
void spawn_poller(App& app, runtime::Timers& timers);

inline constexpr runtime::Duration kPollInterval = std::chrono::seconds(60);

}  // namespace zoplin::buffer
