// Paths under one root directory, for tests and integration runs.
#pragma once

#include "platform/paths.hpp"

namespace zoplin::platform::fake {

class FakePaths final : public Paths {
 public:
  // home is <root>/home, the data directory <root>/data/<app_id>; resources as given. The flags
  // make home or the data directory fail.
  FakePaths(std::filesystem::path root, std::filesystem::path resources)
      : root_(std::move(root)), resources_(std::move(resources)) {}

  Result<std::filesystem::path> home() const override {
    if (fail_home) return Err{"home directory unavailable"};
    return root_ / "home";
  }
  Result<std::filesystem::path> data_dir(std::string_view app_id) const override {
    if (fail_data_dir) return Err{"data directory unavailable"};
    return root_ / "data" / app_id;
  }
  Result<std::filesystem::path> resource_dir() const override { return resources_; }

  bool fail_home = false;
  bool fail_data_dir = false;

 private:
  std::filesystem::path root_;
  std::filesystem::path resources_;
};

}  // namespace zoplin::platform::fake
