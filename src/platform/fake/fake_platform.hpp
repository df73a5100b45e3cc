// A whole platform in memory; each fake records what it was asked to do.
#pragma once

#include "platform/platform.hpp"

namespace zoplin::platform::fake {

// Builds a Platform whose files live under root.
Platform make_platform(const std::filesystem::path& root);

}  // namespace zoplin::platform::fake
