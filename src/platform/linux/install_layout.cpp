// Paths of the per-user install.
#include "platform/linux/install_layout.hpp"

#include <fmt/format.h>

namespace zoplin::platform::linux::install_layout {

fs::path default_root(const fs::path& home) { return home / ".local" / "opt" / "zoplin"; }

Result<fs::path> root_of(const fs::path& executable) {
  const fs::path bin = executable.parent_path();
  const fs::path version = bin.parent_path();
  const fs::path versions = version.parent_path();
  // The check is on names alone, without touching the disk: /a/versions/7/bin/zoplin gives the
  // root /a, while /a/current/bin/zoplin fails because the third directory up is not "versions".
  if (executable.filename() != "zoplin" || bin.filename() != "bin" ||
      versions.filename() != "versions" || version.filename().empty())
    return Err{fmt::format("{} is not a per-user install under versions/<version>/bin",
                           executable.string())};
  return versions.parent_path();
}

Result<fs::path> root_of_launcher(const fs::path& program) {
  // Strips zoplin, bin and current; rebuilding the launcher path from the result then proves that
  // those were the names removed.
  fs::path root = program.parent_path().parent_path().parent_path();
  if (launcher(root) != program)
    return Err{fmt::format("{} is not a per-user install's current/bin/zoplin", program.string())};
  return root;
}

fs::path launcher_for(const fs::path& program) {
  auto root = root_of(program);
  std::error_code ec;
  // is_symlink looks at the link itself, so a plain directory named current leaves the program
  // unchanged.
  if (!root || !fs::is_symlink(current_link(*root), ec)) return program;
  return launcher(*root);
}

}  // namespace zoplin::platform::linux::install_layout
