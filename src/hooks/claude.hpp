// Claude Code's hook entries in ~/.claude/settings.json: one command hook on each of
// UserPromptSubmit, Stop and Notification that runs the hook script with the daemon endpoint.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "context/app.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace zoplin::hooks {

// ~/.claude/settings.json; nothing without a home.
std::optional<std::filesystem::path> claude_settings_path(App& app);
// ~/.claude exists (as anything).
bool claude_present(App& app);
// Every one of the three events carries a hook whose command names this instance's script.
bool claude_installed(App& app);

// Copies the scripts, then adds or updates the three hooks; the user's other settings and hooks
// stay, numbers keep their source text. A file that is not JSON, nested deeper than 64 levels,
// whose hook lists have a shape we would have to drop, or whose rewrite would exceed the read
// cap, is refused and left alone (as are files that are not regular, read-only, owned by another
// user or hard-linked).
Result<void> install_claude(App& app);
// Removes this instance's hooks; a missing file is success.
Result<void> uninstall_claude(App& app);

// The pure document edits behind install and uninstall (`prefix` is the command before the
// endpoint argument; `script` the name that marks our hooks).
Result<json> with_claude_hooks(json doc, std::string_view prefix, std::string_view script);
json without_claude_hooks(json doc, std::string_view script);

// The command prefix for a script path: the path, single-quoted for the shell when it holds a
// character outside [A-Za-z0-9_@%+=:,./-]; in the development instance after ZOPLIN_PORT=4243.
std::string claude_command_prefix(const std::filesystem::path& script);

}  // namespace zoplin::hooks
