// The per-user install an update replaces (its paths are the launchers' as well), and whether
// this run may replace it. Nothing here ever asks for privileges: a build the user cannot
// replace is simply not updated.
#pragma once

#include <filesystem>

#include "platform/linux/install_layout.hpp"
#include "util/result.hpp"

namespace zoplin::updater::layout {

namespace fs = std::filesystem;
using platform::linux::install_layout::current_link;
using platform::linux::install_layout::default_root;
using platform::linux::install_layout::launcher;
using platform::linux::install_layout::root_of;
using platform::linux::install_layout::root_of_launcher;
using platform::linux::install_layout::versions_dir;

// The root of the executable, when the user can write both it and its versions directory; the
// error says why updates are off ("… is not a per-user install …", "… is not writable").
Result<fs::path> updatable_root(const fs::path& executable);

// The running executable, resolved.
Result<fs::path> running_executable();

}  // namespace zoplin::updater::layout
