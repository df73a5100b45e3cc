// The zoplin executable: builds the application context, runs start-up, serves the agents'
// daemon, and keeps running until SIGINT or SIGTERM, then stops the daemon and the runtime and
// exits 0.
#include <exception>

#include "app/exit_signals.hpp"
#include "app/startup.hpp"
#include "build_config.hpp"
#include "daemon/server.hpp"
#include "hooks/scripts.hpp"
#include "platform/xdg/xdg_paths.hpp"
#include "runtime/runtime.hpp"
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
    zoplin::platform::Platform platform;
    platform.paths = std::make_unique<zoplin::platform::XdgPaths>();
    zoplin::App app(std::move(platform), zoplin::build::kAppId);
    ShutdownOnExit shutdown(app);
    if (auto r = zoplin::startup::run(app); !r) {
      zoplin::log::errorf("", "start-up failed: {}", r.error());
      return 1;
    }
    zoplin::hooks::refresh_scripts(app);
    auto& runtime = app.state<zoplin::runtime::Runtime>();
    auto daemon = app.manage(std::make_shared<zoplin::daemon::DaemonState>());
    auto events = std::make_shared<zoplin::daemon::IgnoredSessions>();
    runtime.spawn("daemon",
                  [&runtime, daemon, events] { zoplin::daemon::serve(runtime, *daemon, events); });
    zoplin::exit_signals::wait();
    daemon->shutdown().notify_waiters();
    daemon->wait_stopped(std::chrono::seconds(5));
    return 0;
  } catch (const std::exception& e) {
    zoplin::log::errorf("", "fatal: {}", e.what());
    return 1;
  }
}
