// The poller's pass: a kick per polled kind.
#include "buffer/poller.hpp"

#include "buffer/kick.hpp"
#include "runtime/runtime.hpp"

namespace zoplin::buffer {
namespace {

constexpr const char* kPolledKinds[] = {"vocab", "concept", "news"};

}  // namespace

Poller::Poller(runtime::Timers& timers, App& app)
    : periodic(timers, "buffer poller", kPollInterval, [&app] {
        for (const char* kind : kPolledKinds) kick_refill(app, kind);
      }) {}

void spawn_poller(App& app) { spawn_poller(app, app.runtime().timers()); }

void spawn_poller(App& app, runtime::Timers& timers) {
  app.manage(std::make_shared<Poller>(timers, app));
}

}  // namespace zoplin::buffer
