// A child program of a test, with its output in a log file, that dies with the test.
#include "support/spawn_logged.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fmt/format.h>

extern char** environ;

namespace zoplin::test {

namespace {

// Runs in the child between fork and exec: only async-signal-safe calls. Reports errno on `report`
// (close-on-exec, so a successful exec leaves it empty) and exits.
[[noreturn]] void exec_child(pid_t parent, int log_fd, int report, char* const* argv,
                             char* const* envp) {
  // The kernel kills the child when the thread that forked it ends; a test binary killed by
  // ctest's time-out so takes its servers with it. A parent already gone before the call would
  // leave the child orphaned, hence the check after it.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) _exit(127);
  if (::dup2(log_fd, 1) < 0 || ::dup2(log_fd, 2) < 0) {
    int e = errno;
    (void)!::write(report, &e, sizeof e);
    _exit(127);
  }
  ::execve(argv[0], argv, envp);
  int e = errno;
  (void)!::write(report, &e, sizeof e);
  _exit(127);
}

}  // namespace

pid_t spawn_with_env(const std::string& exe, const std::vector<std::string>& args,
                     const std::vector<std::string>& extra_env, const std::filesystem::path& log) {
  std::vector<std::string> env(extra_env);
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> all{exe};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);

  int log_fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (log_fd < 0)
    throw std::runtime_error(fmt::format("open {}: {}", log.string(), std::strerror(errno)));
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    int e = errno;
    ::close(log_fd);
    throw std::runtime_error(fmt::format("spawn {}: pipe: {}", exe, std::strerror(e)));
  }
  pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid == 0) exec_child(parent, log_fd, report[1], argv.data(), envp.data());
  int fork_errno = errno;
  ::close(log_fd);
  ::close(report[1]);
  if (pid < 0) {
    ::close(report[0]);
    throw std::runtime_error(fmt::format("spawn {}: {}", exe, std::strerror(fork_errno)));
  }
  int child_errno = 0;
  ssize_t n = 0;
  do {
    n = ::read(report[0], &child_errno, sizeof child_errno);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  if (n > 0) {
    ::waitpid(pid, nullptr, 0);
    throw std::runtime_error(fmt::format("spawn {}: {}", exe, std::strerror(child_errno)));
  }
  return pid;
}

}  // namespace zoplin::test
