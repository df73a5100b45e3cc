// The platform of a run without a desktop: the real per-user paths, and the in-memory desktop of
// platform/fake with a 1920x1080 screen, whose overlay panel, events and tray write what they
// receive to the log, so a wait can be followed end to end in the terminal.
#pragma once

#include "platform/platform.hpp"

namespace zoplin::app {

// The calling thread becomes the platform's main thread.
platform::Platform desktopless_platform();

// The main loop of that platform: runs the tasks posted to the main thread until SIGINT or
// SIGTERM (with app::exit_signals::install called beforehand), then ends the loop so later posts
// are dropped, and returns the signal's number. Call on the main thread.
int run_main_loop(platform::Platform& platform);

}  // namespace zoplin::app
