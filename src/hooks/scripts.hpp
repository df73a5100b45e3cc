// The per-user directory shared with the hook scripts (~/.zoplin, or ~/.zoplin-dev), the copies
// of the two bundled hook scripts in it, and the last error of the automatic agent connection.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "context/app.hpp"
#include "platform/paths.hpp"
#include "util/result.hpp"

namespace zoplin::hooks {

// `relative` under the platform's home directory; nothing when the platform finds no home.
std::optional<std::filesystem::path> in_home(const platform::Paths& paths,
                                             const std::filesystem::path& relative);
// Something (of any kind, a dangling link included) exists at `relative` under the home.
bool exists_in_home(const platform::Paths& paths, const std::filesystem::path& relative);

// ~/.zoplin, or ~/.zoplin-dev in the development instance; nothing without a home.
std::optional<std::filesystem::path> scripts_dir(const platform::Paths& paths);

// Makes the scripts directory the user's alone (util::files::ensure_own_private_dir: created or
// narrowed to 0700, refused when another user owns it), then copies resources/zoplin-hook.sh and
// resources/zoplin-codex-notify.sh into it under the instance's names with mode 0755, each through
// a temporary file and a rename (an agent may be running the old copy). Returns the directory.
Result<std::filesystem::path> ensure_scripts(App& app);

// Removes the temporary files that a write killed half-way left in ~/.claude, ~/.codex and the
// scripts directory (names only our writes use), each folder under the agent-file lock so that a
// write of the other instance in progress is not cut. Logs what it removed.
void remove_stale_temporaries(App& app);

// ensure_scripts, with its outcome logged.
void refresh_scripts(App& app);

// The text of resources/zoplin-hook.sh, for the remote set-up text.
Result<std::string> bundled_hook_script(App& app);

// The last error of the automatic agent connection; empty until one is stored.
std::optional<std::string> last_error();
void set_last_error(std::string text);
// Empties the slot when it still holds `text` (a later failure stays).
void clear_last_error(const std::string& text);

}  // namespace zoplin::hooks
