// The zoplin executable: builds the application context over the in-memory desktop, runs
// start-up, runs the main loop until SIGINT or SIGTERM, then shuts the daemon and the runtime
// down and exits 0.
#include <exception>

#include "app/desktopless.hpp"
#include "app/exit_signals.hpp"
#include "app/startup.hpp"
#include "context/build_config.hpp"
#include "util/log.hpp"

namespace {

// Shuts down what start-up started before the App's managed state goes, however main leaves.
class ShutdownOnExit {
 public:
  explicit ShutdownOnExit(zoplin::App& app) : app_(app) {}
  ~ShutdownOnExit() { zoplin::app::shutdown(app_); }
  ShutdownOnExit(const ShutdownOnExit&) = delete;
  ShutdownOnExit& operator=(const ShutdownOnExit&) = delete;

 private:
  zoplin::App& app_;
};

}  // namespace

int main() {
  // Before any thread exists, so that every thread inherits the mask.
  zoplin::app::exit_signals::block();
  try {
    zoplin::App app(zoplin::app::desktopless_platform(), zoplin::build::kAppId);
    ShutdownOnExit shutdown(app);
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
