// The background updates: the checker (90 s after start, then six hours after each pass ends)
// installs a newer release as soon as it is verified; the idle watcher (once a minute) restarts
// into it after five idle looks in a row. Neither runs in the development instance or where this
// run cannot replace its own install; the checker skips its passes while `auto_update_enabled`
// holds false.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include "context/app.hpp"
#include "platform/windows.hpp"
#include "runtime/periodic.hpp"
#include "runtime/timers.hpp"
#include "updater/restart.hpp"
#include "util/result.hpp"

namespace zoplin::updater::autoupdate {

inline constexpr std::chrono::seconds kFirstCheck{90};
inline constexpr std::chrono::seconds kCheckInterval{6 * 3600};
inline constexpr std::chrono::seconds kLookInterval{60};
inline constexpr std::uint32_t kIdleLooks = 5;

// The tasks' shared state, feature state of the App.
struct AutoUpdate {
  // Set once an update is installed; never cleared in the run.
  std::atomic<bool> pending_restart{false};
  // Consecutive idle looks since the update became pending; main thread only.
  std::uint32_t idle_count = 0;
  std::unique_ptr<runtime::Periodic> checker;
  std::unique_ptr<runtime::Periodic> watcher;
};

inline constexpr std::chrono::seconds kTrialLook{1};
inline constexpr const char* kTestPaceEnv = "ZOPLIN_TEST_UPDATE_PACE";

// The watch for the end of a new version's trial (its first run that comes up).
struct TrialWatch {
  std::atomic<bool> done{false};  // set on the main thread once the run is up
  std::unique_ptr<runtime::Periodic> looks;
};

struct SpawnOptions {
  runtime::Timers* check_timers = nullptr;  // the runtime's blocking timers when null
  runtime::Timers* look_timers = nullptr;   // the runtime's io timers when null
};

// True unless the setting `auto_update_enabled` holds the JSON boolean false.
bool enabled(App& app);

// One check, download, verification and install: true when an update was installed, false when
// there was none, else the failure.
Result<bool> download_and_stage(App& app);

// True when every page of the run that has loaded has said it is ready; a page that loads at its
// window's first showing and has not been shown counts as up. A trial ends once this holds and the
// daemon listens.
bool pages_up(const platform::Windows& windows);

// Called by main before anything else a launch does (after --version): a start of a version on
// trial is counted, and once its starts are used up `current` goes back to the version it
// replaced, which is executed in place of this run (which goes on only when that fails). The
// development instance counts nothing.
void note_start(bool dev_instance);

// Called once by start-up after the managed state is in place: registers the restart with the
// given shutdown; outside the development instance watches a trial of this version until the run
// is up, then (when this run can update itself) starts the checker and the watcher; else logs
// "[zoplin][update] disabled: {}".
void spawn(App& app, Shutdown shutdown, SpawnOptions options = {});

}  // namespace zoplin::updater::autoupdate
