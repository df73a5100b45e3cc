// The zoplin executable: the real desktop by default; with --headless the in-memory desktop of a
// server or a test, whose overlay, events and tray are written to the log.
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>

#include "app/desktop.hpp"
#include "app/desktopless.hpp"
#include "app/exit_signals.hpp"
#include "app/shutdown_on_exit.hpp"
#include "app/single_instance.hpp"
#include "app/startup.hpp"
#include "context/build_config.hpp"
#include "context/instance.hpp"
#include "updater/autoupdate.hpp"
#include "updater/start_watch.hpp"
#include "util/log.hpp"

namespace {

// The instance lock of the data directory, held for the run when no other copy holds it, so the
// daemon can tell a stranger on its port from a running copy of ours. Another copy's lock only
// means this run is not the instance; it still runs.
std::optional<zoplin::app::single_instance::Lock> claim_instance(zoplin::App& app) {
  auto dir = app.platform().paths->data_dir(app.app_id());
  if (!dir) return std::nullopt;
  auto claim = zoplin::app::single_instance::claim(*dir);
  if (!claim) {
    zoplin::util::log::errorf("", "instance lock not taken: {}", claim.error());
    return std::nullopt;
  }
  return std::move(claim->lock);
}

// Runs until SIGINT or SIGTERM, then shuts the daemon and the runtime down and answers 0.
int run_headless() {
  try {
    zoplin::App app(zoplin::app::desktopless_platform(), zoplin::build::kAppId);
    const auto instance = claim_instance(app);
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
  // Touches no file and no display: an update runs it to check a new program before using it.
  if (has_flag(argc, argv, "--version"))
    return std::printf("%s\n", zoplin::build::kVersion) < 0 || std::fflush(stdout) != 0 ? 1 : 0;
  // Left behind by the restart into a new version, by the version it replaced.
  if (argc > 1 && std::strcmp(argv[1], zoplin::updater::start_watch::kFlag) == 0)
    return zoplin::updater::start_watch::main(argc, argv);
  // First of all that a new version could fail at (the display, the toolkit, WebKit, the store):
  // a start on trial counts before any of them.
  zoplin::updater::autoupdate::note_start(
      zoplin::context::instance::is_dev_identifier(zoplin::build::kAppId));
  // Before any thread of the program exists.
  zoplin::app::exit_signals::install();
  if (has_flag(argc, argv, "--headless")) return run_headless();
  return zoplin::app::run_desktop(argc, argv);
}
