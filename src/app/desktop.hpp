// The run on the real desktop: one instance per data directory, the GTK platform, start-up, the
// main loop until Quit, SIGINT or SIGTERM, then shutdown and the windows destroyed.
#pragma once

namespace zoplin::app {

// The process's exit status: 0 after a clean end or when another instance was asked to open its
// panel, 101 when the application cannot be built (no display), 1 when start-up fails.
int run_desktop(int argc, char** argv);

}  // namespace zoplin::app
