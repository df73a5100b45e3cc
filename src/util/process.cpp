// run_process: posix_spawnp with pipes, a poll loop over the pipes and a pidfd, and a guard that
// kills and reaps the child on every early return.
#include "util/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "util/unicode.hpp"
#include "util/unique_fd.hpp"

extern char** environ;

namespace zoplin::util {
namespace {

using SteadyClock = std::chrono::steady_clock;

std::string sys_text(int err) { return std::generic_category().message(err); }

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

// Both ends close-on-exec, so a child spawned meanwhile by another thread never inherits them.
Result<Pipe> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return Err{"pipe: " + sys_text(errno)};
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// A started child: killed (with its group) and reaped if the run ends before it was waited for.
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {}
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (!reaped_) {
      kill_group();
      wait_blocking();
    }
  }

  pid_t pid() const { return pid_; }
  bool reaped() const { return reaped_; }
  int status() const { return status_; }

  // The group id is the child's pid; killing it before the child is reaped cannot hit a stranger.
  void kill_group() { ::kill(-pid_, SIGKILL); }

  bool try_reap() {
    if (reaped_) return true;
    int st = 0;
    pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      status_ = st;
      reaped_ = true;
    }
    return reaped_;
  }

  void wait_blocking() {
    int st = 0;
    while (!reaped_) {
      pid_t r = ::waitpid(pid_, &st, 0);
      if (r == pid_) {
        status_ = st;
        reaped_ = true;
      } else if (r < 0 && errno != EINTR) {
        reaped_ = true;  // ECHILD: someone else reaped it; nothing is left to wait for
      }
    }
  }

 private:
  pid_t pid_;
  bool reaped_ = false;
  int status_ = 0;
};

// Writing to a child that closed its input raises SIGPIPE; it is blocked on this thread while the
// run lasts and a SIGPIPE raised by the run is taken off again before the mask is restored.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~SigpipeBlock() {
    if (raised_ && !was_pending_) {
      sigset_t set;
      sigemptyset(&set);
      sigaddset(&set, SIGPIPE);
      timespec zero{0, 0};
      while (sigtimedwait(&set, nullptr, &zero) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  void raised() { raised_ = true; }

 private:
  sigset_t old_;
  bool was_pending_ = false;
  bool raised_ = false;
};

class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attr_);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
};

Result<pid_t> spawn(const std::vector<std::string>& argv, int in_fd, int out_fd, int err_fd) {
  SpawnSetup s;
  if (in_fd >= 0)
    posix_spawn_file_actions_adddup2(&s.actions_, in_fd, 0);
  else
    posix_spawn_file_actions_addopen(&s.actions_, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&s.actions_, out_fd, 1);
  posix_spawn_file_actions_adddup2(&s.actions_, err_fd, 2);
  // Descriptors some library opened without close-on-exec stay out of the child too.
  posix_spawn_file_actions_addclosefrom_np(&s.actions_, 3);

  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&s.attr_, &none);
  posix_spawnattr_setsigdefault(&s.attr_, &all);
  posix_spawnattr_setpgroup(&s.attr_, 0);
  posix_spawnattr_setflags(&s.attr_,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0], &s.actions_, &s.attr_, args.data(), environ);
  if (rc != 0) return Err{fmt::format("{}: cannot start: {}", argv[0], sys_text(rc))};
  return pid;
}

// One captured stream: appends what is readable (stopping once past `limit`, so a fast writer
// cannot grow it without bound); false at end of file or on a read error.
bool drain(int fd, std::string& into, std::size_t limit) {
  char buf[16384];
  while (into.size() <= limit) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      into.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && errno == EAGAIN;
  }
  return true;
}

// Through syscall(): the glibc declaration is not usable from C++ on every installation.
int open_pidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

int poll_timeout_ms(SteadyClock::time_point deadline, bool have_pidfd) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  if (left < 0) left = 0;
  // Without a pidfd the child's end is noticed by polling waitpid.
  if (!have_pidfd && left > 10) left = 10;
  return static_cast<int>(left);
}

}  // namespace

Result<RunOutput> run_process(const std::vector<std::string>& argv, const RunOptions& options) {
  if (argv.empty() || argv[0].empty()) return Err{"run: no program given"};
  const std::string& prog = argv[0];
  const auto deadline = SteadyClock::now() + options.timeout;

  SigpipeBlock sigpipe;
  std::optional<Pipe> in;
  if (options.input) {
    TRY_ASSIGN(in, make_pipe());
  }
  TRY_ASSIGN(Pipe out, make_pipe());
  TRY_ASSIGN(Pipe err, make_pipe());
  TRY_ASSIGN(pid_t pid, spawn(argv, in ? in->read.get() : -1, out.write.get(), err.write.get()));
  Child child(pid);
  if (in) in->read.reset();
  out.write.reset();
  err.write.reset();

  UniqueFd pidfd(open_pidfd(pid));  // absent on old kernels: waitpid is polled instead
  std::string_view pending_input = options.input ? std::string_view(*options.input) : "";
  if (in) {
    set_nonblocking(in->write.get());
    if (pending_input.empty()) in->write.reset();
  }
  set_nonblocking(out.read.get());
  set_nonblocking(err.read.get());

  RunOutput result;
  std::string raw_out, raw_err;
  for (;;) {
    const bool exited = child.try_reap();
    if (exited && !out.read && !err.read) break;
    if (SteadyClock::now() >= deadline) {
      child.kill_group();
      child.wait_blocking();
      return Err{fmt::format("{}: timed out after {} ms", prog, options.timeout.count())};
    }
    pollfd fds[4];
    nfds_t n = 0;
    auto add = [&](const UniqueFd& fd, short events) {
      if (fd) fds[n++] = pollfd{fd.get(), events, 0};
    };
    add(out.read, POLLIN);
    add(err.read, POLLIN);
    if (in) add(in->write, POLLOUT);
    if (!exited) add(pidfd, POLLIN);
    if (::poll(fds, n, poll_timeout_ms(deadline, bool(pidfd))) < 0 && errno != EINTR)
      return Err{fmt::format("{}: poll: {}", prog, sys_text(errno))};

    if (out.read && !drain(out.read.get(), raw_out, options.max_output)) out.read.reset();
    if (err.read && !drain(err.read.get(), raw_err, options.max_output)) err.read.reset();
    if (raw_out.size() > options.max_output || raw_err.size() > options.max_output) {
      return Err{fmt::format("{}: output over {} bytes", prog, options.max_output)};
    }
    if (in && in->write) {
      ssize_t w = ::write(in->write.get(), pending_input.data(), pending_input.size());
      if (w > 0) pending_input.remove_prefix(static_cast<std::size_t>(w));
      if (w < 0 && errno == EPIPE) sigpipe.raised();
      // Done, or the child closed its input (EPIPE and the like): nothing more goes in.
      if (pending_input.empty() || (w < 0 && errno != EAGAIN && errno != EINTR)) in->write.reset();
    }
  }

  const int st = child.status();
  if (WIFEXITED(st)) result.exit_code = WEXITSTATUS(st);
  if (WIFSIGNALED(st)) result.signal = WTERMSIG(st);
  result.out = util::text::lossy_utf8(raw_out);
  result.err = util::text::lossy_utf8(raw_err);
  return result;
}

}  // namespace zoplin::util
