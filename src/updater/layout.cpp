// Where the per-user install lives and whether this run may replace it.
#include "updater/layout.hpp"

#include <unistd.h>

#include <fmt/format.h>

namespace zoplin::updater::layout {

fs::path default_root(const fs::path& home) { return home / ".local" / "opt" / "zoplin"; }

Result<fs::path> root_of(const fs::path& executable) {
  // <root>/versions/<v>/bin/zoplin
  const fs::path bin = executable.parent_path();
  const fs::path version = bin.parent_path();
  const fs::path versions = version.parent_path();
  if (executable.filename() != "zoplin" || bin.filename() != "bin" ||
      versions.filename() != "versions" || version.filename().empty())
    return Err{fmt::format("{} is not a per-user install under versions/<version>/bin",
                           executable.string())};
  return versions.parent_path();
}

Result<fs::path> updatable_root(const fs::path& executable) {
  TRY_ASSIGN(auto root, root_of(executable));
  for (const auto& dir : {root, versions_dir(root)})
    if (::access(dir.c_str(), W_OK | X_OK) != 0)
      return Err{fmt::format("{} is not writable", dir.string())};
  return root;
}

Result<fs::path> running_executable() {
  std::error_code ec;
  auto exe = fs::canonical("/proc/self/exe", ec);
  if (ec) return Err{fmt::format("the running executable is unknown: {}", ec.message())};
  return exe;
}

}  // namespace zoplin::updater::layout
