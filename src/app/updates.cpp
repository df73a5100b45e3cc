// The update tasks' start: the hook the updater fills.
#include "app/updates.hpp"

namespace zoplin::app {

void start_updates(App& /*app*/) {}

}  // namespace zoplin::app
