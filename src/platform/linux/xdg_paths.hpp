// Paths of the freedesktop base-directory layout, shared by the desktop and headless runs.
#pragma once

#include "platform/paths.hpp"

namespace zoplin::platform::linux {

class XdgPaths final : public Paths {
 public:
  Result<std::filesystem::path> home() const override;
  // $XDG_DATA_HOME/<app_id>, by default ~/.local/share/<app_id>.
  Result<std::filesystem::path> data_dir(std::string_view app_id) const override;
  // `share/zoplin` beside the installed executable, else the source tree's resources/.
  Result<std::filesystem::path> resource_dir() const override;
};

}  // namespace zoplin::platform::linux
