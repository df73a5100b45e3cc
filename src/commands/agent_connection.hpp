// Connecting the coding agents' hooks: the automatic connection the shell runs at a first start
// and every 30 s, and the panel's connect and disconnect of one agent, which records the user's
// choice so that the automatic connection respects it. Blocking (file locks, agent files): never
// on the main loop's behalf for long, and never with the Db lock held.
#pragma once

#include <string_view>

#include "context/app.hpp"
#include "util/result.hpp"

namespace zoplin::commands {

// Installs the hooks of every agent present in the home directory and not yet connected (Codex
// only while no other tool owns its notify key), skipping an agent the user disconnected in the
// panel. Logs "[zoplin][onboarding] claude code connected" / "codex connected", or "… connect
// failed: {}" with the error, which also becomes the last hook error. After a failure the agent
// is tried again only once its delay has passed (hooks::ConnectBackoff: 30 s, doubling up to an
// hour while the failure and the file stay the same; a repeat is not logged) or its file changed.
// Never fails.
void autoconnect_agents(App& app);

// The body of `set_source_hooks`: `source` "claude_code" or "codex"; `enabled` installs the hooks
// (the user's earlier disconnect is forgotten first, so a failed install is retried by the
// automatic connection), false uninstalls them and, once that succeeded, records the disconnect.
// Fails with "unknown source: {source}" or the install's, uninstall's or store's error. The
// command runs it in the agent's switch lane, whose lock the automatic connection takes too.
Result<void> set_source_hooks(App& app, std::string_view source, bool enabled);

}  // namespace zoplin::commands
