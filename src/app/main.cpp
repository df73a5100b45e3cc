// The zoplin executable: the real desktop by default; with --headless the in-memory desktop of a
// server or a test, whose overlay, events and tray are written to the log.
#include <cstring>
#include <exception>

#include "app/desktop.hpp"
#include "app/desktopless.hpp"
#include "app/exit_signals.hpp"
#include "app/shutdown_on_exit.hpp"
#include "app/startup.hpp"
#include "context/build_config.hpp"
#include "util/log.hpp"

namespace {

// Runs until SIGINT or SIGTERM, then shuts the daemon and the runtime down and answers 0.
int run_headless() {
  try {
    zoplin::App app(zoplin::app::desktopless_platform(), zoplin::build::kAppId);
    zoplin::app::ShutdownOnExit shutdown(app);
    if (auto r = zoplin::app::run(app); !r) {
      zoplin::util::log::errorf("", "start-up failed: {}", r.error());
      return 1;
    }
    zoplin::app::run_main_loop(app.platform());
    return 0;
  } catch (const std::exception& e) {
    zoplin::util::log::errorf("", "fatal: {}", e.what());
    return 1;
  }
}

bool has_flag(int argc, char** argv, const char* flag) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], flag) == 0) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread of the program exists.
  zoplin::app::exit_signals::install();
  if (has_flag(argc, argv, "--headless")) return run_headless();
  return zoplin::app::run_desktop(argc, argv);
}
