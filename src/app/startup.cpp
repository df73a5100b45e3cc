// The start-up sequence. Each step runs only after the state it uses is registered.
#include "app/startup.hpp"

#include <fmt/format.h>

#include "app/maintenance.hpp"
#include "buffer/in_flight.hpp"
#include "buffer/poller.hpp"
#include "context/instance.hpp"
#include "daemon/server.hpp"
#include "db/open.hpp"
#include "hooks/scripts.hpp"
#include "overlay/panel.hpp"
#include "overlay/state.hpp"
#include "runtime/runtime.hpp"
#include "sessions/daemon_bridge.hpp"
#include "sessions/manager.hpp"
#include "updater/autoupdate.hpp"
#include "util/log.hpp"

namespace zoplin::app {
namespace {

constexpr std::chrono::milliseconds kDaemonStopTimeout{5000};

void set_development_flag(const App& app) {
  bool dev = context::instance::set_dev_once(app.dev_instance());
  if (dev)
    util::log::infof("", "DEV instance: port={} dir=~/{} hook={}", context::instance::daemon_port(),
                     context::instance::user_dir_name(), context::instance::hook_script_name());
}

Result<void> open_store(App& app) {
  TRY_ASSIGN(auto dir, app.platform().paths->data_dir(app.app_id()));
  auto path = dir / "zoplin.db";
  TRY_ASSIGN(auto db, db::open_database(path));
  util::log::infof("", "db ready at {}", path.string());
  app.set_db(std::move(db));
  return ok();
}

// The async runtime, before the first task: it is managed state like the rest, and shutdown()
// stops it before the App destroys what its tasks use.
void start_runtime(App& app) { app.set_runtime(std::make_shared<runtime::Runtime>()); }

// Older settings named the overlay's display by its monitor number. Posted from the main thread,
// so it runs before the post returns, with the lock taken there.
void post_display_migration(App& app) {
  (void)app.platform().main_thread->post_main([&app] {
    auto conn = app.db().conn();
    overlay::migrate_display_setting_main_thread(app, *conn);
  });
}

// The managed state of the whole run; the overlay state starts empty.
void register_managed_state(App& app) {
  app.set_session_manager(
      std::make_shared<sessions::SessionManager>(app.runtime().timers(), app.clock()));
  app.set_buffer_manager(std::make_shared<buffer::BufferManager>());
  app.set_overlay_state(std::make_shared<overlay::OverlayState>());
}

// The daemon, with the session manager behind it, serving on the runtime's io pool. Bound here
// rather than from a task, so that when start-up returns the daemon is serving (or its failure
// is recorded) and a shutdown right after start-up always finds the server it must stop. A
// DaemonState the App was made with (tests give one with a free port) is the one served.
void start_daemon(App& app) {
  auto daemon = app.set_daemon_state(std::make_shared<daemon::DaemonState>());
  daemon::serve(app.runtime(), *daemon, std::make_shared<sessions::AppSessionEvents>(app));
}

void start_buffer_poller(App& app) { buffer::spawn_poller(app); }

}  // namespace

Result<void> run(App& app) {
  set_development_flag(app);
  TRY(open_store(app));
  hooks::refresh_scripts(app);
  start_runtime(app);
  start_maintenance(app, app.runtime().blocking_timers());
  post_display_migration(app);
  register_managed_state(app);
  TRY(overlay::setup_panel(app));
  start_daemon(app);
  start_buffer_poller(app);
  updater::autoupdate::spawn(app, shutdown);
  return ok();
}

void shutdown(App& app) {
  // The daemon's server holds sockets of the runtime's io_context: it goes first.
  if (auto daemon = app.try_daemon_state()) {
    daemon->shutdown().notify_waiters();
    if (!daemon->wait_stopped(kDaemonStopTimeout))
      util::log::errorf("", "daemon did not stop within {} s", kDaemonStopTimeout.count() / 1000);
  }
  if (auto runtime = app.try_runtime()) runtime->shutdown();
}

}  // namespace zoplin::app
