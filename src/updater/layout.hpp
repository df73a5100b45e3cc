// The per-user install an update replaces: <root>/versions/<version>/ holds each installed
// version, <root>/current links to the one in use, and the launcher entries run
// <root>/current/bin/zoplin. Nothing here ever asks for privileges: a build the user cannot
// replace is simply not updated.
#pragma once

#include <filesystem>

#include "util/result.hpp"

namespace zoplin::updater::layout {

namespace fs = std::filesystem;

// ~/.local/opt/zoplin for the given home directory.
fs::path default_root(const fs::path& home);
inline fs::path versions_dir(const fs::path& root) { return root / "versions"; }
inline fs::path current_link(const fs::path& root) { return root / "current"; }
inline fs::path launcher(const fs::path& root) { return root / "current" / "bin" / "zoplin"; }

// The root the executable (resolved) belongs to, when it is <root>/versions/<v>/bin/zoplin.
Result<fs::path> root_of(const fs::path& executable);

// The root of the running executable, when the user can write both it and its versions
// directory; the error says why updates are off ("… is not a per-user install", "… is not
// writable").
Result<fs::path> updatable_root(const fs::path& executable);

// The running executable, resolved.
Result<fs::path> running_executable();

}  // namespace zoplin::updater::layout
