// Start-up: the steps that bring the application up, in their fixed order.
#pragma once

#include "app_context.hpp"
#include "util/result.hpp"

namespace zoplin::startup {

// Runs the start-up steps on the calling (main) thread. An error stops the start.
Result<void> run(App& app);

}  // namespace zoplin::startup
