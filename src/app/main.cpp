// The zoplin executable: builds the application context over the in-memory desktop, runs
// start-up, runs the main loop until SIGINT or SIGTERM, then shuts the daemon and the runtime
// down and exits 0.
#include <exception>

#include "app/desktopless.hpp"
#include "app/exit_signals.hpp"
#include "app/startup.hpp"
#include "build_config.hpp"
#include "util/log.hpp"

namespace {

// Shuts down what start-up started before the App's managed state goes, however main leaves.
class ShutdownOnExit {
 public:
  explicit ShutdownOnExit(zoplin::App& app) : app_(app) {}
  ~ShutdownOnExit() { zoplin::startup::shutdown(app_); }
  ShutdownOnExit(const ShutdownOnExit&) = delete;
  ShutdownOnExit& operator=(const ShutdownOnExit&) = delete;

 private:
  zoplin::App& app_;
};

}  // namespace

int main() {
  // Before any thread exists, so that every thread inherits the mask.
  zoplin::exit_signals::block();
  try {
    zoplin::App app(zoplin::startup::desktopless_platform(), zoplin::build::kAppId);
    ShutdownOnExit shutdown(app);
    if (auto r = zoplin::startup::run(app); !r) {
      zoplin::log::errorf("", "start-up failed: {}", r.error());
      return 1;
    }
    zoplin::startup::run_main_loop(app.platform());
    return 0;
  } catch (const std::exception& e) {
    zoplin::log::errorf("", "fatal: {}", e.what());
    return 1;
  }
}
