// The agent connection commands of the pages: which agents carry our hooks, the panel's connect
// and disconnect, the onboarding state and its end.
#pragma once

#include <string>

#include "commands/args.hpp"
#include "commands/switch_lanes.hpp"
#include "context/app.hpp"

namespace zoplin::commands {

class Dispatcher;

struct HookStatus {
  bool claude = false;
  bool codex = false;
};
void to_json(ordered_json& out, const HookStatus& status);

struct AgentState {
  bool present = false;
  bool connected = false;
  bool taken_by_other = false;  // Codex only: another tool's notify line
};
void to_json(ordered_json& out, const AgentState& state);

struct OnboardingState {
  AgentState claude;
  AgentState codex;
  bool done = false;
};
void to_json(ordered_json& out, const OnboardingState& state);

struct SetSourceHooksArgs {
  std::string source;
  bool enabled = false;
  static Result<SetSourceHooksArgs> read(const ArgReader& r);
  // The agent's lane; none for a source that is no agent.
  SwitchLane* lane(App& app) const;
};

HookStatus get_hook_status(App& app);

// `done` is `onboarding_done` when it holds a JSON boolean; the agent files are probed after the
// Db lock is released.
OnboardingState get_onboarding_state(App& app);

// Stores `onboarding_done` = true and hides the onboarding window. Fails with the database's
// error, or "onboarding_done has no row" when the update changed no row (a store whose defaults
// were not seeded), and then leaves the window as it is.
Result<void> finish_onboarding(App& app);

void register_onboarding_commands(Dispatcher& d);

}  // namespace zoplin::commands
