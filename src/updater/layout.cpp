// Whether this run may replace its per-user install.
#include "updater/layout.hpp"

#include <unistd.h>

#include <fmt/format.h>

namespace zoplin::updater::layout {

// Derives the root from the executable's path, then requires write and search permission on it and
// its versions directory, since adding entries takes both; a missing directory fails too.
Result<fs::path> updatable_root(const fs::path& executable) {
  TRY_ASSIGN(auto root, root_of(executable));
  for (const auto& dir : {root, versions_dir(root)})
    if (::access(dir.c_str(), W_OK | X_OK) != 0)
      return Err{fmt::format("{} is not writable", dir.string())};
  return root;
}

Result<fs::path> running_executable() {
  std::error_code ec;
  // Follows the kernel's link to the running binary, whatever path started it.
  auto exe = fs::canonical("/proc/self/exe", ec);
  if (ec) return Err{fmt::format("the running executable is unknown: {}", ec.message())};
  return exe;
}

}  // namespace zoplin::updater::layout
