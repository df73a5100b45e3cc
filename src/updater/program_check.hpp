// The last check of a new version before it is put in place: its program must start on this
// machine (its format, its libraries) and name the version it was signed as.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "util/result.hpp"

namespace zoplin::updater {

inline constexpr std::chrono::seconds kProgramCheckTimeout{10};

// Runs `program --version` (which touches no file and no display) and succeeds only when it ends
// with status 0 within the time limit, having printed exactly `version` (one line).
Result<void> check_program(const std::filesystem::path& program, const std::string& version,
                           std::chrono::milliseconds timeout = kProgramCheckTimeout);

}  // namespace zoplin::updater
