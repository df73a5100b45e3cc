// The zoplin executable: builds the application context, runs start-up, then serves the agents'
// daemon until SIGINT or SIGTERM.
#include <pthread.h>
#include <signal.h>

#include <exception>

#include "app/startup.hpp"
#include "build_config.hpp"
#include "daemon/server.hpp"
#include "hooks/scripts.hpp"
#include "platform/xdg/xdg_paths.hpp"
#include "runtime/runtime.hpp"
#include "util/log.hpp"

namespace {

// Blocks the exit signals in every thread (the runtime's threads inherit the mask) and returns
// the set to wait on.
sigset_t block_exit_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  return set;
}

}  // namespace

int main() {
  try {
    const sigset_t exit_signals = block_exit_signals();
    zoplin::platform::Platform platform;
    platform.paths = std::make_unique<zoplin::platform::XdgPaths>();
    zoplin::App app(std::move(platform), zoplin::build::kAppId);
    if (auto r = zoplin::startup::run(app); !r) {
      zoplin::log::errorf("", "start-up failed: {}", r.error());
      return 1;
    }
    zoplin::hooks::refresh_scripts(app);
    zoplin::runtime::Runtime runtime;
    auto daemon = app.manage(std::make_shared<zoplin::daemon::DaemonState>());
    auto events = std::make_shared<zoplin::daemon::IgnoredSessions>();
    runtime.spawn("daemon", [&runtime, daemon, events] {
      zoplin::daemon::serve(runtime, *daemon, events);
    });
    int sig = 0;
    sigwait(&exit_signals, &sig);
    daemon->shutdown().notify_waiters();
    daemon->wait_stopped(std::chrono::seconds(5));
    runtime.shutdown();
    return 0;
  } catch (const std::exception& e) {
    zoplin::log::errorf("", "fatal: {}", e.what());
    return 1;
  }
}
