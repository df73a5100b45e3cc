// AgentFileLock: one writer at a time on an agent's configuration file, across threads (a page
// command and the periodic auto-connect) and across processes (the development instance beside
// the normal one), held for a whole read-modify-write.
#pragma once

#include <filesystem>

#include "util/result.hpp"
#include "util/unique_fd.hpp"

namespace zoplin::hooks {

class AgentFileLock {
 public:
  // Creates the file's directory when missing and takes an exclusive flock on it, waiting for
  // another holder. The directory itself is locked, not the file: a rewrite renames a new file
  // over the old one, and a lock on the old file would guard nothing.
  static Result<AgentFileLock> acquire(const std::filesystem::path& file);

 private:
  explicit AgentFileLock(util::UniqueFd fd) : fd_(std::move(fd)) {}
  util::UniqueFd fd_;  // closing it releases the lock
};

}  // namespace zoplin::hooks
