// The start of the automatic updates: the version checker and the idle watcher that installs and
// restarts into a newer version. Start-up calls it last, never in the development instance.
#pragma once

#include "context/app.hpp"

namespace zoplin::app {

// Starts the update tasks on the App's runtime and returns at once. The tasks themselves come
// with the updater; until then there is nothing to start.
void start_updates(App& app);

}  // namespace zoplin::app
