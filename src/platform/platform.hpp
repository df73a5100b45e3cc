// The platform seam: every desktop facility the core uses, each behind its own small interface.
// One implementation drives the real desktop (platform/gtk), one lives in memory (platform/fake).
#pragma once

#include <memory>

#include "platform/paths.hpp"

namespace zoplin::platform {

struct Platform {
  std::unique_ptr<Paths> paths;
};

}  // namespace zoplin::platform
