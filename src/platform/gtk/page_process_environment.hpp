// How the pages' web process paints and runs scripts, chosen for the memory it keeps all day. Once,
// before the toolkit starts and before any thread of the program: it sets the process's
// environment, which the web process inherits.
#pragma once

#include <string>
#include <vector>

namespace zoplin::platform::gtk {

// The web process paints the pages with Skia on the CPU (their layers are still composited on the
// GPU, so transparency and animation stay on the accelerated path) and runs their scripts without
// the JavaScript compilers. Values the user set are kept.
void set_page_process_environment();

// The variables that set_page_process_environment set for the web process rather than found set by
// the user, also those an earlier run of ours set before it executed this one (the restart into an
// update), and the variable that names them for such a run. Programs we start for the user (the
// browser a link opens in) are started without them: a browser built on the same web engine would
// otherwise paint on the CPU and run every site's scripts without the compilers.
std::vector<std::string> page_process_variables();

}  // namespace zoplin::platform::gtk
