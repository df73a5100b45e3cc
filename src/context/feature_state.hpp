// The state the App holds for the features: one value of each type listed here, made by the first
// App::state<T>() that asks for it. Every value lives until the App is destroyed, in a run after
// app::shutdown has stopped the runtime; they go from the last listed up, all before the App's
// fixed state, so the runtime and its timers outlive every task below. The periodic tasks are
// listed last: each is stopped before the state its passes read. The types are whole in their
// own layers; only their names are here.
#pragma once

#include <cstddef>
#include <type_traits>

namespace zoplin::overlay {
struct LastHeight;
}  // namespace zoplin::overlay
namespace zoplin::tray::menu {
struct InstalledMenu;
}  // namespace zoplin::tray::menu
namespace zoplin::focus {
class FocusQueue;
struct UnreachableNotice;
}  // namespace zoplin::focus
namespace zoplin::hooks {
class ConnectBackoff;
}  // namespace zoplin::hooks
namespace zoplin::updater {
struct ConfigOverride;
struct UpdaterState;
struct RestartHook;
}  // namespace zoplin::updater
namespace zoplin::updater::autoupdate {
struct TrialWatch;
struct AutoUpdate;
}  // namespace zoplin::updater::autoupdate
namespace zoplin::commands {
struct SwitchLanes;
}  // namespace zoplin::commands
namespace zoplin::buffer {
struct Poller;
}  // namespace zoplin::buffer
namespace zoplin::app {
struct Maintenance;
struct WalCheckpoints;
struct AgentAutoconnect;
}  // namespace zoplin::app

namespace zoplin::context {

template <class... Ts>
struct TypeList {};

using FeatureState = TypeList<
    // The overlay panel's last asked and drawn heights.
    overlay::LastHeight,
    // The tray menu, once start-up (or a test) installed one.
    tray::menu::InstalledMenu,
    // The one focus worker's queue; the windows no method can raise, said once a run.
    focus::FocusQueue, focus::UnreachableNotice,
    // The automatic agent connection's delays after failures.
    hooks::ConnectBackoff,
    // The configuration a test gives the updater in place of the build's; the flag that cancels
    // transfers at a shutdown; what a restart runs before it executes the new program.
    updater::ConfigOverride, updater::UpdaterState, updater::RestartHook,
    // One queue of requests per user switch.
    commands::SwitchLanes,
    // The periodic tasks: the end of a new version's trial, the update checker and idle watcher,
    // the refills' poller, the store's maintenance and log checkpoints, the agents' connection.
    updater::autoupdate::TrialWatch, updater::autoupdate::AutoUpdate, buffer::Poller,
    app::Maintenance, app::WalCheckpoints, app::AgentAutoconnect>;

// The place of T in the list, or the list's length when T is not in it.
template <class T, class... Ts>
constexpr std::size_t index_in(TypeList<Ts...>) {
  std::size_t at = 0;
  const bool found = ((std::is_same_v<T, Ts> ? true : (++at, false)) || ...);
  return found ? at : sizeof...(Ts);
}

template <class... Ts>
constexpr std::size_t length_of(TypeList<Ts...>) {
  return sizeof...(Ts);
}

}  // namespace zoplin::context
