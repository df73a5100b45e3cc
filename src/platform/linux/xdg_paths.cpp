// Base directories from the environment, following the freedesktop XDG base-directory rules.
#include "platform/linux/xdg_paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "context/build_config.hpp"
#include "util/system.hpp"

namespace zoplin::platform::linux {
namespace fs = std::filesystem;

Result<fs::path> XdgPaths::home() const {
  if (auto h = util::env_var("HOME"); h && !h->empty()) return fs::path(*h);
  // Also reached when HOME is set but empty, since an empty path would turn the directories built
  // on it into relative ones.
  if (auto h = util::passwd_home()) return fs::path(*h);
  return Err{"home directory not found: HOME is unset and the user has no passwd entry"};
}

Result<fs::path> XdgPaths::data_dir(std::string_view app_id) const {
  // A relative XDG_DATA_HOME is invalid by the base-directory rules and is ignored.
  if (auto x = util::env_var("XDG_DATA_HOME"); x && x->starts_with('/'))
    return fs::path(*x) / app_id;
  // Reached when XDG_DATA_HOME is unset, empty or relative, so home() and its own fallback decide
  // the base.
  TRY_ASSIGN(fs::path h, home());
  return h / ".local" / "share" / app_id;
}

Result<fs::path> XdgPaths::resource_dir() const {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    // Dropping the file name and then its directory gives the install prefix: /opt/z/bin/app leads
    // to /opt/z/share/zoplin.
    fs::path installed = exe.parent_path().parent_path() / "share" / "zoplin";
    if (fs::is_directory(installed, ec)) return installed;
  }
  // A link that cannot be read and a prefix without that directory both end up here.
  fs::path source = fs::path(build::kSourceDir) / "resources";
  if (fs::is_directory(source, ec)) return source;
  return Err{"resource directory not found"};
}

}  // namespace zoplin::platform::linux
