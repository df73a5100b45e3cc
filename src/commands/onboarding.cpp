// get_hook_status, set_source_hooks, get_onboarding_state and finish_onboarding.
#include "commands/onboarding.hpp"

#include "commands/agent_connection.hpp"
#include "commands/dispatcher.hpp"
#include "db/db.hpp"
#include "hooks/claude.hpp"
#include "hooks/codex.hpp"
#include "settings/keys.hpp"
#include "settings/store.hpp"

namespace zoplin::commands {

// Reports which agents carry the hooks and whether onboarding is done, and changes both. The reads
// probe the agents afresh on each call, so nothing here can go stale. A hook switch goes from its
// parsed arguments to the agent's lane, which keeps switches of one agent in order, while
// finishing onboarding stays on the main thread.
void to_json(ordered_json& out, const HookStatus& status) {
  out = ordered_json{{"claude", status.claude}, {"codex", status.codex}};
}

void to_json(ordered_json& out, const AgentState& state) {
  out = ordered_json{{"present", state.present},
                     {"connected", state.connected},
                     {"taken_by_other", state.taken_by_other}};
}

void to_json(ordered_json& out, const OnboardingState& state) {
  out = ordered_json{{"claude", state.claude}, {"codex", state.codex}, {"done", state.done}};
}

Result<SetSourceHooksArgs> SetSourceHooksArgs::read(const ArgReader& r) {
  TRY_ASSIGN(std::string source, r.text("source"));
  TRY_ASSIGN(bool enabled, r.boolean("enabled"));
  return SetSourceHooksArgs{std::move(source), enabled};
}

SwitchLane* SetSourceHooksArgs::lane(App& app) const { return agent_lane(app, source); }

HookStatus get_hook_status(App& app) {
  return {hooks::claude_installed(app), hooks::codex_installed(app)};
}

OnboardingState get_onboarding_state(App& app) {
  OnboardingState state;
  {
    // The inner block gives the Db lock back before the agent probes, so file checks do not hold
    // up other users of the database.
    auto conn = app.db().conn();
    auto map = settings::get_all(*conn);
    auto done = map.find(settings::keys::onboarding_done);
    // A missing row or a value of another type, such as the number 1, counts as not done. The type
    // test must come first, since get<bool> throws on anything but a boolean.
    state.done = done != map.end() && done->second.is_boolean() && done->second.get<bool>();
  }
  state.claude.present = hooks::claude_present(app);
  state.claude.connected = hooks::claude_installed(app);
  state.codex.present = hooks::codex_present(app);
  state.codex.connected = hooks::codex_installed(app);
  state.codex.taken_by_other = hooks::codex_taken_by_other(app);
  return state;
}

Result<void> finish_onboarding(App& app) {
  {
    auto conn = app.db().conn();
    // The stored text is JSON, so get_onboarding_state reads the bare word back as a boolean.
    TRY(conn->execute("UPDATE settings SET value = 'true' WHERE key = ?1",
                      settings::keys::onboarding_done));
    // SQLite counts a matched row even when its value was already true, so finishing twice
    // succeeds; 0 means the key is absent.
    if (conn->changes() != 1) return Err{"onboarding_done has no row"};
  }
  auto& windows = *app.platform().windows;
  // Reached only once the value is stored and the lock released; a window that does not exist is
  // no error.
  if (windows.exists("onboarding")) windows.hide("onboarding");
  return ok();
}

void register_onboarding_commands(Dispatcher& d) {
  d.on_main<NoArgs>("get_hook_status", [](App& app, const NoArgs&) {
    return Answer(ordered_json(get_hook_status(app)));
  });
  // Installing takes the agents' file locks and rewrites their files: in the agent's lane, off the
  // main loop; an unknown source is answered at once.
  d.in_lane<SetSourceHooksArgs>("set_source_hooks", &SetSourceHooksArgs::lane,
                                [](App& app, const SetSourceHooksArgs& a) -> Answer {
                                  TRY(set_source_hooks(app, a.source, a.enabled));
                                  return ordered_json(nullptr);
                                });
  d.on_main<NoArgs>("get_onboarding_state", [](App& app, const NoArgs&) {
    return Answer(ordered_json(get_onboarding_state(app)));
  });
  d.on_main<NoArgs>("finish_onboarding", [](App& app, const NoArgs&) -> Answer {
    TRY(finish_onboarding(app));
    return ordered_json(nullptr);
  });
}

}  // namespace zoplin::commands
