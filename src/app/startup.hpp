// Start-up: the steps that bring the application up, in their fixed order, and the shutdown that
// undoes them before the App goes.
#pragma once

#include <functional>
#include <string_view>

#include "context/app.hpp"
#include "util/result.hpp"

namespace zoplin::app {

// Told the name of each step as it begins ("store", "tray icon", …); tests follow the order.
using StepObserver = std::function<void(std::string_view step)>;

// Runs the start-up steps on the calling (main) thread without running its event loop, so no page
// command or posted task is handled before the state it needs exists. An error stops the start;
// what was started before it is stopped by shutdown.
Result<void> run(App& app, const StepObserver& observe = {});

// Cancels the blocking work first (a request waiting on the network ends within about a second),
// wakes and waits for the daemon, then stops the async runtime (its running tasks finish, queued
// ones are dropped), so that no task is left using the managed state when the App destroys it.
// Call on the main thread before the App goes, also after a failed start; a second call does
// nothing.
void shutdown(App& app);

}  // namespace zoplin::app
