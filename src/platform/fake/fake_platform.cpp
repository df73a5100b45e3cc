// Assembles the in-memory platform.
#include "platform/fake/fake_platform.hpp"

#include "build_config.hpp"
#include "platform/fake/fake_paths.hpp"

namespace zoplin::platform::fake {

Platform make_platform(const std::filesystem::path& root) {
  Platform p;
  p.paths = std::make_unique<FakePaths>(root, std::filesystem::path(build::kSourceDir) / "resources");
  return p;
}

}  // namespace zoplin::platform::fake
