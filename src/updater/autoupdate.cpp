// The checker's and the watcher's passes.
#include "updater/autoupdate.hpp"

#include "daemon/server.hpp"
#include "db/db.hpp"
#include "overlay/state.hpp"
#include "runtime/runtime.hpp"
#include "sessions/manager.hpp"
#include "settings/keys.hpp"
#include "settings/store.hpp"
#include "updater/layout.hpp"
#include "updater/updater.hpp"
#include "util/log.hpp"

namespace zoplin::updater::autoupdate {
namespace {

void check_pass(App& app, AutoUpdate& state) {
  if (!enabled(app) || state.pending_restart.load(std::memory_order_relaxed)) return;
  auto installed = download_and_stage(app);
  if (!installed)
    util::log::infof("update", "check failed: {}", installed.error());
  else if (*installed)
    state.pending_restart.store(true, std::memory_order_relaxed);
}

// Busy: a wait is open, a card is on the overlay, or the panel or onboarding window is shown.
// Main thread: the windows are only asked there.
bool user_busy(App& app) {
  if (app.session_manager().has_active_waits()) return true;
  if (app.overlay_state().current()) return true;
  auto& windows = *app.platform().windows;
  return windows.is_visible("panel") || windows.is_visible("onboarding");
}

// Main thread.
void look(App& app, const std::shared_ptr<AutoUpdate>& state, const std::filesystem::path& root) {
  if (user_busy(app)) {
    state->idle_count = 0;
    return;
  }
  if (++state->idle_count < kIdleLooks) return;
  state->idle_count = 0;
  util::log::info("update", "idle - restarting into the new version");
  restart(app, layout::launcher(root),
          [](const std::string& why) { util::log::infof("update", "restart failed: {}", why); });
}

}  // namespace

bool enabled(App& app) {
  auto conn = app.db().conn();
  auto all = settings::get_all(*conn);
  auto it = all.find(settings::keys::auto_update_enabled);
  return it == all.end() || !it->second.is_boolean() || it->second.get<bool>();
}

Result<bool> download_and_stage(App& app) {
  TRY_ASSIGN(auto updater, obtain(app));
  TRY_ASSIGN(auto release, updater.check());
  if (!release) return false;
  const auto version = release->version.text();
  util::log::infof("update", "{} available - downloading", version);
  TRY(updater.download_and_install(*release));
  util::log::infof("update", "{} installed - will restart when idle", version);
  return true;
}

void spawn(App& app, Shutdown shutdown, SpawnOptions options) {
  app.manage(std::make_shared<RestartHook>(RestartHook{std::move(shutdown), exec_program}));
  if (app.dev_instance()) return;
  auto config = configure(app);
  if (!config) {
    util::log::infof("update", "disabled: {}", config.error());
    return;
  }
  auto updater_state = app.try_state<UpdaterState>();
  if (!updater_state) updater_state = app.manage(std::make_shared<UpdaterState>());
  // A shutdown ends a transfer in progress instead of waiting for it.
  if (auto daemon = app.try_daemon_state())
    daemon->shutdown().wait("update cancel", [updater_state] { updater_state->cancel = true; });

  auto state = app.manage(std::make_shared<AutoUpdate>());
  auto& check_timers =
      options.check_timers ? *options.check_timers : app.runtime().blocking_timers();
  auto& look_timers = options.look_timers ? *options.look_timers : app.runtime().timers();
  AutoUpdate* raw = state.get();
  state->checker = std::make_unique<runtime::Periodic>(
      check_timers, "update checker", kCheckInterval, [&app, raw] { check_pass(app, *raw); },
      kFirstCheck);
  std::weak_ptr<AutoUpdate> weak = state;
  state->watcher = std::make_unique<runtime::Periodic>(
      look_timers, "update idle watcher", kLookInterval,
      [&app, weak, root = config->root] {
        auto s = weak.lock();
        if (!s || !s->pending_restart.load(std::memory_order_relaxed)) return;
        (void)app.platform().main_thread->post_main([&app, s, root] { look(app, s, root); });
      },
      kLookInterval);
}

}  // namespace zoplin::updater::autoupdate
