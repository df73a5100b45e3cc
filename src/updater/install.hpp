// Putting a verified archive in place: unpacked into a new versions/<version>/ directory, then
// `current` swapped to it with one atomic rename, the previous version kept for a rollback. A
// failure at any step leaves `current` on the old version with its tree untouched.
#pragma once

#include <filesystem>
#include <string>

#include "updater/archive.hpp"
#include "util/result.hpp"

namespace zoplin::updater {

namespace fs = std::filesystem;

// The filesystem steps of an install, a seam so that tests can fail each one in turn.
class FsSteps {
 public:
  virtual ~FsSteps() = default;
  virtual Result<void> rename(const fs::path& from, const fs::path& to);
  virtual Result<void> symlink(const fs::path& target, const fs::path& link);
  virtual Result<void> remove_all(const fs::path& path);
};

// A private directory (0700) inside the install root for one update's download and unpacking;
// removed with what it holds when the object goes.
class Staging {
 public:
  static Result<Staging> create(const fs::path& root);
  ~Staging();
  Staging(Staging&& other) noexcept;
  Staging& operator=(Staging&&) = delete;
  Staging(const Staging&) = delete;
  const fs::path& path() const { return path_; }

 private:
  explicit Staging(fs::path path) : path_(std::move(path)) {}
  fs::path path_;
};

// Unpacks the archive open as `fd` into the staging directory, checks that its bin/zoplin runs
// and says it is `version` (a version's text, safe as a file name), and makes it the current
// version, recording the trial of its first starts. When versions/<version> already is the
// current one nothing changes; a leftover of an earlier failed install is replaced.
// "Failed to move the new version into place" when a step of the swap fails.
Result<void> install_archive(const fs::path& root, const Staging& staging, int fd,
                             const std::string& version, FsSteps& steps,
                             const ExtractLimits& limits = {});

// Points `current` at versions/<version> with one atomic rename of a new link over it.
Result<void> switch_current(const fs::path& root, const std::string& version, FsSteps& steps);

}  // namespace zoplin::updater
