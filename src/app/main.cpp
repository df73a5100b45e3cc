// The zoplin executable: builds the application context and runs start-up.
#include <exception>

#include "app/startup.hpp"
#include "build_config.hpp"
#include "platform/xdg/xdg_paths.hpp"
#include "util/log.hpp"

int main() {
  try {
    zoplin::platform::Platform platform;
    platform.paths = std::make_unique<zoplin::platform::XdgPaths>();
    zoplin::App app(std::move(platform), zoplin::build::kAppId);
    if (auto r = zoplin::startup::run(app); !r) {
      zoplin::log::errorf("", "start-up failed: {}", r.error());
      return 1;
    }
    return 0;
  } catch (const std::exception& e) {
    zoplin::log::errorf("", "fatal: {}", e.what());
    return 1;
  }
}
