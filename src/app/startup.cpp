// The start-up sequence. Each step runs only after the state it uses is registered.
#include "app/startup.hpp"

#include <thread>

#include <fmt/format.h>

#include "app/agent_autoconnect.hpp"
#include "app/maintenance.hpp"
#include "buffer/in_flight.hpp"
#include "buffer/poller.hpp"
#include "commands/agent_connection.hpp"
#include "commands/settings.hpp"
#include "context/build_config.hpp"
#include "context/instance.hpp"
#include "daemon/server.hpp"
#include "db/open.hpp"
#include "generator/launch.hpp"
#include "hooks/scripts.hpp"
#include "overlay/panel.hpp"
#include "overlay/state.hpp"
#include "runtime/runtime.hpp"
#include "sessions/daemon_bridge.hpp"
#include "sessions/manager.hpp"
#include "settings/keys.hpp"
#include "settings/store.hpp"
#include "tray/menu.hpp"
#include "updater/autoupdate.hpp"
#include "util/log.hpp"

namespace zoplin::app {
namespace {

constexpr std::chrono::milliseconds kDaemonStopTimeout{5000};

// Names each step for the observer, then runs it and hands back what it answers (nothing, or
// the Result of a step that can stop the start).
class Steps {
 public:
  explicit Steps(const StepObserver& observe) : observe_(observe) {}

  template <class F>
  auto operator()(std::string_view name, F&& step) {
    if (observe_) observe_(name);
    return step();
  }

 private:
  const StepObserver& observe_;
};

void set_development_flag(const App& app) {
  bool dev = context::instance::set_dev_once(app.dev_instance());
  if (dev)
    util::log::infof("", "DEV instance: port={} dir=~/{} hook={}", context::instance::daemon_port(),
                     context::instance::user_dir_name(), context::instance::hook_script_name());
}

Result<std::filesystem::path> store_path(App& app) {
  TRY_ASSIGN(auto dir, app.platform().paths->data_dir(app.app_id()));
  return dir / "zoplin.db";
}

Result<void> open_store(App& app) {
  TRY_ASSIGN(auto path, store_path(app));
  TRY_ASSIGN(auto db, db::open_database(path));
  util::log::infof("", "db ready at {}", path.string());
  // Start-up runs on the main thread: its statements wait for another program only briefly.
  db->set_lock_wait(std::this_thread::get_id(), db::kMainThreadLockWait);
  app.set_db(std::move(db));
  return ok();
}

// One read of the settings under the lock, released before the caller acts on them.
settings::SettingsMap read_settings(App& app) {
  auto conn = app.db().conn();
  return settings::get_all(*conn);
}

// The first run lasts until the onboarding page stores onboarding_done as the JSON true.
void first_run(App& app) {
  auto map = read_settings(app);
  auto done = map.find(settings::keys::onboarding_done);
  if (done != map.end() && done->second.is_boolean() && done->second.get<bool>()) return;
  commands::autoconnect_agents(app);
  auto& windows = *app.platform().windows;
  if (!windows.exists("onboarding")) return;
  windows.present("onboarding", 0);
  windows.focus("onboarding");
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
      std::make_shared<sessions::SessionManager>(app.runtime().store_timers(), app.clock()));
  app.set_buffer_manager(std::make_shared<buffer::BufferManager>());
  app.set_overlay_state(std::make_shared<overlay::OverlayState>());
}

// The daemon, with the session manager behind it, serving on the runtime's io pool. Bound here
// rather than from a task, so that when start-up returns the daemon is serving (or its failure
// is recorded) and a shutdown right after start-up always finds the server it must stop. A
// DaemonState the App was made with (tests give one with a free port) is the one served.
void start_daemon(App& app) {
  auto daemon = app.set_daemon_state(std::make_shared<daemon::DaemonState>());
  daemon::serve(app.runtime(), *app.platform().paths, *daemon,
                std::make_shared<sessions::AppSessionEvents>(app));
}

// The autostart entry decides what happens at the next login; the stored switch is brought in
// line with it off the main loop (it reads the entry's file).
void start_login_launch_check(App& app) {
  app.runtime().spawn_blocking("launch at login",
                               [&app] { commands::reconcile_launch_at_login(app); });
}

void start_launch_notice(App& app) {
  app.runtime().spawn_blocking("launch notice", [] { generator::launch_ping(build::kVersion); });
}

}  // namespace

Result<void> run(App& app, const StepObserver& observe) {
  Steps step(observe);
  tray::menu::Modes modes;
  // The program name is given when the display is opened, before the toolkit starts.
  step("development flag", [&] { set_development_flag(app); });
  TRY(step("store", [&] { return open_store(app); }));
  step("switch states", [&] { modes = tray::menu::modes_from(read_settings(app)); });
  step("tray icon", [&] { app.platform().tray->show(); });
  step("tray menu", [&] {
    tray::menu::install(app);
    tray::menu::build(app, modes);
  });
  step("hook scripts", [&] {
    hooks::remove_stale_temporaries(app);
    hooks::refresh_scripts(app);
  });
  step("first run", [&] { first_run(app); });
  step("runtime", [&] { start_runtime(app); });
  step("maintenance", [&] {
    start_maintenance(app, app.runtime().blocking_timers());
    if (auto path = store_path(app))
      start_wal_checkpoints(app, app.runtime().blocking_timers(), *path);
  });
  step("agent auto-connect",
       [&] { start_agent_autoconnect(app, app.runtime().blocking_timers()); });
  step("launch at login", [&] { start_login_launch_check(app); });
  step("display migration", [&] { post_display_migration(app); });
  step("managed state", [&] { register_managed_state(app); });
  TRY(step("overlay panel", [&] { return overlay::setup_panel(app); }));
  step("daemon", [&] { start_daemon(app); });
  step("buffer poller", [&] { buffer::spawn_poller(app); });
  if (!context::instance::is_dev()) {
    step("launch notice", [&] { start_launch_notice(app); });
    step("updates", [&] { updater::autoupdate::spawn(app, shutdown); });
  }
  return ok();
}

void shutdown(App& app) {
  auto runtime = app.try_runtime();
  // First, so that nothing below waits behind a request on the network.
  if (runtime) runtime->cancel_blocking();
  // The daemon's server holds sockets of the runtime's io_context: it goes next.
  if (auto daemon = app.try_daemon_state()) {
    daemon->shutdown().notify_waiters();
    if (!daemon->wait_stopped(kDaemonStopTimeout))
      util::log::errorf("", "daemon did not stop within {} s", kDaemonStopTimeout.count() / 1000);
  }
  if (runtime) runtime->shutdown();
}

}  // namespace zoplin::app
