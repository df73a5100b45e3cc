// flock on the data directory's lock file; the holder's pid written into it.
#include "app/single_instance.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "context/instance.hpp"
#include "util/files.hpp"
#include "util/log.hpp"
#include "util/system.hpp"

namespace zoplin::app::single_instance {
namespace {

constexpr const char* kLockName = "instance.lock";

// Reads from offset 0 and parses the leading digits, so "1234\n" gives 1234. An empty file, as
// between the holder's truncate and its write, gives 0, as do text and negative numbers.
pid_t read_pid(int fd) {
  char buffer[32] = {};
  ssize_t n = ::pread(fd, buffer, sizeof buffer - 1, 0);
  if (n <= 0) return 0;
  pid_t pid = 0;
  auto [end, ec] = std::from_chars(buffer, buffer + n, pid);
  (void)end;
  return ec == std::errc() && pid > 0 ? pid : 0;
}

}  // namespace

Result<Claim> claim(const std::filesystem::path& data_dir) {
  TRY(util::files::create_private_dirs(data_dir));
  const auto path = data_dir / kLockName;
  // The lock belongs to this open descriptor: closing it, or the process ending, releases it, so a
  // leftover file blocks nobody. O_CLOEXEC keeps programs started later from inheriting the
  // descriptor and holding the lock on.
  util::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) return Err{fmt::format("cannot open {}: {}", path.string(), util::errno_text(errno))};
  Claim claim;
  // LOCK_NB makes a taken lock return at once with EWOULDBLOCK, which is an answer and not an
  // error: the claim then has no lock.
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK)
      return Err{fmt::format("cannot lock {}: {}", path.string(), util::errno_text(errno))};
    claim.running = read_pid(fd.get());
    return claim;
  }
  // Written only once the lock is held. Truncating first matters: 678 written over 12345 would
  // read as 67845.
  const std::string pid = std::to_string(::getpid());
  // The pid only helps a later launch find this one; a failed write leaves it unable to ask.
  if (::ftruncate(fd.get(), 0) != 0 ||
      ::pwrite(fd.get(), pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size()))
    util::log::errorf("", "instance lock: pid not written: {}", util::errno_text(errno));
  claim.lock.emplace(std::move(fd));
  return claim;
}

Lock::Lock(util::UniqueFd fd) : fd_(std::move(fd)) {
  context::instance::set_holds_instance_lock(true);
}

// A moved-from Lock has no descriptor and must leave the flag alone, since the Lock it moved into
// still holds the file.
Lock::~Lock() {
  if (fd_) context::instance::set_holds_instance_lock(false);
}

Result<void> ask_to_open_panel(pid_t running) {
  // kill treats 0 and negative ids as process groups, so 0 would signal this process's own group.
  if (running <= 0) return Err{"the running instance left no process id"};
  if (::kill(running, SIGUSR2) != 0)
    return Err{fmt::format("cannot signal process {}: {}", running, util::errno_text(errno))};
  return ok();
}

}  // namespace zoplin::app::single_instance
