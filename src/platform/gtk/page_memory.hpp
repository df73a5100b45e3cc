// How the pages' web process paints and runs scripts, chosen for the memory it keeps all day. Once,
// before the toolkit starts and before any thread of the program: it sets the process's
// environment, which the web process inherits.
#pragma once

namespace zoplin::platform::gtk {

// The web process paints the pages with Skia on the CPU (their layers are still composited on the
// GPU, so transparency and animation stay on the accelerated path) and runs their scripts without
// the JavaScript compilers. Values the user set are kept.
void set_page_process_environment();

}  // namespace zoplin::platform::gtk
