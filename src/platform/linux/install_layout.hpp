// The per-user install's layout: <root>/versions/<version>/ holds each installed version and
// <root>/current links to the one in use, so launchers run <root>/current/bin/zoplin and keep
// working after an update.
#pragma once

#include <filesystem>

#include "util/result.hpp"

namespace zoplin::platform::linux::install_layout {

namespace fs = std::filesystem;

// ~/.local/opt/zoplin for the given home directory.
fs::path default_root(const fs::path& home);
inline fs::path versions_dir(const fs::path& root) { return root / "versions"; }
inline fs::path current_link(const fs::path& root) { return root / "current"; }
inline fs::path launcher(const fs::path& root) { return root / "current" / "bin" / "zoplin"; }

// The root the executable (resolved) belongs to, when it is <root>/versions/<v>/bin/zoplin.
Result<fs::path> root_of(const fs::path& executable);
// The root whose launcher (`launcher(root)`) the path is, as given, unresolved.
Result<fs::path> root_of_launcher(const fs::path& program);

// What a launcher entry should run for `program`: <root>/current/bin/zoplin for a program of a
// per-user install whose `current` link exists, else `program` itself.
fs::path launcher_for(const fs::path& program);

}  // namespace zoplin::platform::linux::install_layout
