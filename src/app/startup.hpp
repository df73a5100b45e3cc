// Start-up: the steps that bring the application up, in their fixed order, and the shutdown that
// undoes them before the App goes.
#pragma once

#include "context/app.hpp"
#include "util/result.hpp"

namespace zoplin::app {

// Runs the start-up steps on the calling (main) thread. An error stops the start; what was
// started before it is stopped by shutdown.
Result<void> run(App& app);

// Stops the async runtime (its running tasks finish, queued ones are dropped), so that no task
// is left using the managed state when the App destroys it. Call on the main thread before the
// App goes, also after a failed start; a second call does nothing.
void shutdown(App& app);

}  // namespace zoplin::app
