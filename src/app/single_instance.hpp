// One running program per data directory: the first holds an exclusive lock on "instance.lock"
// there, with its process id inside; a later launch finds the lock taken and asks that process to
// open its settings panel (SIGUSR2) instead of running a second refill loop and tray.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>

#include "util/result.hpp"
#include "util/unique_fd.hpp"

namespace zoplin::app::single_instance {

// The lock of the running instance, held while this lives (context::instance::
// holds_instance_lock says so meanwhile).
class Lock {
 public:
  explicit Lock(util::UniqueFd fd);
  ~Lock();
  Lock(Lock&&) noexcept = default;
  Lock& operator=(Lock&&) noexcept = default;

 private:
  util::UniqueFd fd_;
};

// What a launch found.
struct Claim {
  std::optional<Lock> lock;  // this process is the instance
  pid_t running = 0;         // else the instance's process id (0 when its file gave none)
};

// Creates the directory when missing. Fails when the lock file cannot be opened.
Result<Claim> claim(const std::filesystem::path& data_dir);

// Asks the running instance to open its panel. Fails when there is no process id to ask or the
// signal cannot be sent.
Result<void> ask_to_open_panel(pid_t running);

}  // namespace zoplin::app::single_instance
