// flock on the directory of an agent's file.
#include "hooks/agent_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "util/files.hpp"
#include "util/system.hpp"

namespace zoplin::hooks {

Result<AgentFileLock> AgentFileLock::acquire(const std::filesystem::path& file) {
  const std::filesystem::path dir = file.parent_path();
  // An agent folder made here holds commands the agent runs: the user's alone, whatever the umask.
  TRY(util::files::create_private_dirs(dir));
  util::UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return Err{fmt::format("open {}: {}", dir.string(), util::errno_text(errno))};
  while (::flock(fd.get(), LOCK_EX) != 0) {
    if (errno != EINTR)
      return Err{fmt::format("lock {}: {}", dir.string(), util::errno_text(errno))};
  }
  return AgentFileLock(std::move(fd));
}

}  // namespace zoplin::hooks
