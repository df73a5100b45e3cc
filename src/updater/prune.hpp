// Clearing what earlier installs left in the install root: the staging directories and link
// temporaries of runs that died half-way, and the versions older than the one kept for a rollback.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "updater/install.hpp"

namespace zoplin::updater {

namespace fs = std::filesystem;

// Staging left by a run that died is older than any install still running: a download is cut at
// its time-out, so this is far past it.
inline constexpr std::chrono::hours kStaleStagingAge{6};

// Removes the <root>/.update-* directories untouched for `min_age` and every <root>/.current-*
// link. Called under the install lock, so none is this process's; a younger staging directory may
// be another process's install. Failures are logged and leave the entry for a later pass.
void remove_stale_staging(const fs::path& root, FsSteps& steps,
                          std::chrono::seconds min_age = kStaleStagingAge);

// The version directory `current` links to, or nothing when it links elsewhere or not at all.
std::optional<std::string> current_version_dir(const fs::path& root);

// Removes each versions/<v> whose name is a version older than `previous`, except `running` (the
// directory of the running program, which may be older still) and whatever `current` links to.
// Names that are no version are left alone; without a `previous` that is a version nothing goes.
void prune_versions(const fs::path& root, const std::string& previous, const std::string& running,
                    FsSteps& steps);

}  // namespace zoplin::updater
