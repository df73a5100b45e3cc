// The checker's and the watcher's passes.
#include "updater/autoupdate.hpp"

#include <charconv>

#include <fmt/format.h>

#include "context/build_config.hpp"
#include "daemon/server.hpp"
#include "db/db.hpp"
#include "overlay/state.hpp"
#include "runtime/runtime.hpp"
#include "sessions/manager.hpp"
#include "settings/keys.hpp"
#include "settings/store.hpp"
#include "updater/layout.hpp"
#include "updater/trial.hpp"
#include "updater/updater.hpp"
#include "util/log.hpp"
#include "util/system.hpp"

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

// The install root of the running program, when it runs from a per-user install.
std::optional<std::filesystem::path> own_root() {
  auto exe = layout::running_executable();
  if (!exe) return std::nullopt;
  auto root = layout::root_of(*exe);
  if (!root) return std::nullopt;
  return *root;
}

// A run of a version on trial is up once start-up has finished, its daemon listens (or could not,
// because another program holds the port: that is no fault of the version's, and its error is
// shown as any other) and its pages are up; looked at once a second on the main thread (where the
// windows are asked) until then.
void watch_trial(App& app, const std::filesystem::path& root, const SpawnOptions& options) {
  auto state = trial::read(root);
  if (!state || !state->on_trial() || state->version != build::kVersion) return;
  auto& timers = options.look_timers ? *options.look_timers : app.runtime().timers();
  auto watch = app.state<TrialWatch>();
  TrialWatch* raw = watch.get();
  watch->looks = std::make_unique<runtime::Periodic>(
      timers, "update trial", kTrialLook,
      [&app, raw, root] {
        if (raw->done.load(std::memory_order_relaxed)) return;
        (void)app.platform().main_thread->post_main([&app, raw, root] {
          if (raw->done.load(std::memory_order_relaxed)) return;
          auto daemon = app.try_daemon_state();
          if (!daemon || (daemon->port() == 0 && !daemon->port_in_use())) return;
          if (!pages_up(*app.platform().windows)) return;
          raw->done.store(true, std::memory_order_relaxed);
          trial::confirm(root, build::kVersion);
        });
      },
      kTrialLook);
}

// ZOPLIN_TEST_UPDATE_PACE=N (1 to 600): the first check after N seconds and an idle look every N
// seconds, so that an end-to-end test of the whole loop takes seconds instead of minutes.
std::optional<std::chrono::seconds> test_pace() {
  auto text = util::env_var(kTestPaceEnv);
  if (!text) return std::nullopt;
  int n = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), n);
  if (ec != std::errc{} || end != text->data() + text->size() || n < 1 || n > 600)
    return std::nullopt;
  return std::chrono::seconds(n);
}

}  // namespace

bool pages_up(const platform::Windows& windows) {
  // Onboarding's page, once onboarding is done, loads only if its window is shown again.
  for (const char* label : {"overlay", "panel", "onboarding"})
    if (windows.exists(label) && !windows.page_waits_for_show(label) && !windows.page_ready(label))
      return false;
  return true;
}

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

void note_start(bool dev_instance) {
  if (dev_instance) return;
  auto root = own_root();
  if (!root) return;
  if (trial::note_start(*root, build::kVersion) != trial::Start::roll_back) return;
  auto state = trial::read(*root);
  if (!state) return;
  FsSteps steps;
  auto why = fmt::format("it did not come up in its first {} starts", trial::kMaxFailedStarts);
  if (auto r = trial::roll_back(*root, *state, why, steps); !r) {
    util::log::infof("update", "{} not rolled back: {}", state->version, r.error());
    return;
  }
  auto r = exec_program(layout::launcher(*root));
  util::log::infof("update", "could not start {}: {}", state->replaced, r.error());
}

void spawn(App& app, Shutdown shutdown, SpawnOptions options) {
  app.state<RestartHook>(RestartHook{std::move(shutdown), exec_watched});
  if (app.dev_instance()) return;
  if (auto root = own_root()) watch_trial(app, *root, options);
  auto config = configure(app);
  if (!config) {
    util::log::infof("update", "disabled: {}", config.error());
    return;
  }
  auto updater_state = app.state<UpdaterState>();
  // A shutdown ends a transfer in progress instead of waiting for it.
  if (auto daemon = app.try_daemon_state())
    daemon->shutdown().wait("update cancel", [updater_state] { updater_state->cancel = true; });

  auto state = app.state<AutoUpdate>();
  auto& check_timers =
      options.check_timers ? *options.check_timers : app.runtime().blocking_timers();
  auto& look_timers = options.look_timers ? *options.look_timers : app.runtime().timers();
  const auto pace = test_pace();
  AutoUpdate* raw = state.get();
  state->checker = std::make_unique<runtime::Periodic>(
      check_timers, "update checker", kCheckInterval, [&app, raw] { check_pass(app, *raw); },
      pace.value_or(kFirstCheck));
  std::weak_ptr<AutoUpdate> weak = state;
  state->watcher = std::make_unique<runtime::Periodic>(
      look_timers, "update idle watcher", pace.value_or(kLookInterval),
      [&app, weak, root = config->root] {
        auto s = weak.lock();
        if (!s || !s->pending_restart.load(std::memory_order_relaxed)) return;
        (void)app.platform().main_thread->post_main([&app, s, root] { look(app, s, root); });
      },
      pace.value_or(kLookInterval));
}

}  // namespace zoplin::updater::autoupdate
