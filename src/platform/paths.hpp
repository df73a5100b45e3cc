// Where the application keeps its files: the user's home, its data directory, its resources.
#pragma once

#include <filesystem>

#include "util/result.hpp"

namespace zoplin::platform {

class Paths {
 public:
  virtual ~Paths() = default;
  // The user's home directory.
  virtual Result<std::filesystem::path> home() const = 0;
  // The per-user data directory of the application with the given identifier.
  virtual Result<std::filesystem::path> data_dir(std::string_view app_id) const = 0;
  // The directory holding the resources installed with the application (hook scripts, icons).
  virtual Result<std::filesystem::path> resource_dir() const = 0;
};

}  // namespace zoplin::platform
