// Installing the bundled hook scripts into the per-user directory.
#include "hooks/scripts.hpp"

#include <system_error>

#include <fmt/format.h>

#include "context/instance.hpp"
#include "hooks/agent_lock.hpp"
#include "util/error_slot.hpp"
#include "util/files.hpp"
#include "util/log.hpp"

namespace zoplin::hooks {
namespace fs = std::filesystem;
namespace {

// Copies the bundled scripts from the platform's resource directory into the user's scripts
// directory, clears leftover temporary files and holds one error text for the process.
// ensure_scripts() settles the directory first and then installs one script after the other, while
// refresh_scripts() only turns that result into a log line. Paths under the home go through
// in_home(), so without a home directory installing fails but the clean-up just skips.
constexpr const char* kHookResource = "zoplin-hook.sh";
constexpr const char* kCodexResource = "zoplin-codex-notify.sh";
// A hook script is a few kilobytes; the cap only guards against a wrong file in its place.
constexpr std::size_t kScriptCap = 1 << 20;

// The function-local static is built on first use, so the slot is ready whichever of the error
// functions below runs first.
util::ErrorSlot& last_error_slot() {
  static util::ErrorSlot slot;
  return slot;
}

Result<std::string> read_resource(App& app, const char* name) {
  TRY_ASSIGN(fs::path dir, app.platform().paths->resource_dir());
  const fs::path path = dir / name;
  auto bytes = util::files::read_all(path, kScriptCap);
  if (!bytes)
    return Err{fmt::format("bundled script missing ({}): {}", path.string(), bytes.error())};
  return std::move(*bytes);
}

// A bundled script that cannot be read ends the call before the write, so the copy already at the
// target stays as it was.
Result<void> install_script(App& app, const char* resource, const fs::path& target) {
  TRY_ASSIGN(std::string bytes, read_resource(app, resource));
  return util::files::write_atomic(target, bytes, 0755);
}

}  // namespace

std::optional<fs::path> in_home(const platform::Paths& paths, const fs::path& relative) {
  auto home = paths.home();
  if (!home) return std::nullopt;
  return *home / relative;
}

bool exists_in_home(const platform::Paths& paths, const fs::path& relative) {
  auto path = in_home(paths, relative);
  std::error_code ec;
  // symlink_status does not follow a final link, and an error leaves a status that exists() takes
  // as absent, so a parent folder that may not be searched answers false.
  return path && fs::exists(fs::symlink_status(*path, ec));
}

std::optional<fs::path> scripts_dir(const platform::Paths& paths) {
  return in_home(paths, context::instance::user_dir_name());
}

Result<fs::path> ensure_scripts(App& app) {
  auto dir = scripts_dir(*app.platform().paths);
  if (!dir) return Err{"no home directory"};
  // Another user who could write here could swap the script the agent runs as this user.
  TRY(util::files::ensure_own_private_dir(*dir));
  // The two installs are not one step: when the second fails, the first script is already
  // replaced, and a later call writes both again.
  TRY(install_script(app, kHookResource, *dir / context::instance::hook_script_name()));
  TRY(install_script(app, kCodexResource, *dir / context::instance::codex_script_name()));
  return *dir;
}

void remove_stale_temporaries(App& app) {
  const auto& paths = *app.platform().paths;
  auto scripts = scripts_dir(paths);
  for (const auto& dir : {in_home(paths, ".claude"), in_home(paths, ".codex"), scripts}) {
    std::error_code ec;
    if (!dir || !fs::is_directory(*dir, ec)) continue;
    // The lock is the one every agent file write of either instance holds in that folder.
    auto lock = AgentFileLock::acquire(*dir / "lock-scope");
    // A folder whose lock is not obtained is left for a later call; the remaining folders are
    // still cleaned.
    if (!lock) {
      util::log::infof("hooks", "temporary files not cleaned in {}: {}", dir->string(),
                       lock.error());
      continue;
    }
    if (std::size_t removed = util::files::remove_stale_temporaries(*dir))
      util::log::infof("hooks", "removed {} temporary file(s) of an interrupted write in {}",
                       removed, dir->string());
  }
}

void refresh_scripts(App& app) {
  auto dir = ensure_scripts(app);
  if (dir)
    util::log::infof("hooks", "scripts refreshed at {}", dir->string());
  else
    util::log::infof("hooks", "script refresh failed: {}", dir.error());
}

Result<std::string> bundled_hook_script(App& app) { return read_resource(app, kHookResource); }

std::optional<std::string> last_error() { return last_error_slot().get(); }
void set_last_error(std::string text) { last_error_slot().set(std::move(text)); }
void clear_last_error(const std::string& text) { last_error_slot().clear_if(text); }

}  // namespace zoplin::hooks
