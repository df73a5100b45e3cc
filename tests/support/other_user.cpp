// Running test code as another user.
#include "support/other_user.hpp"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

namespace zoplin::test {

// Runs test code under another uid, either as a command prefixed with setpriv or in a forked child
// that changes its ids before calling the body. The child reports through a pipe; the parent
// closes its own write end, so read_report() sees end of stream once the child is gone.
std::optional<std::string> other_user_unavailable() {
  if (::geteuid() != 0) return "another user needs root (setpriv, setresuid)";
  if (!std::filesystem::exists("/usr/bin/setpriv") && !std::filesystem::exists("/bin/setpriv"))
    return "setpriv is not installed";
  return std::nullopt;
}

std::vector<std::string> as_other_user(std::vector<std::string> argv) {
  const std::string id = std::to_string(kOtherUid);
  std::vector<std::string> out = {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"};
  out.insert(out.end(), argv.begin(), argv.end());
  return out;
}

ForkedChild::ForkedChild(std::function<void(int)> body, As as) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::close(fds[0]);
    // Groups and gid go before the uid, because giving up root first would take away the right to
    // change them.
    if (as == As::other_user &&
        (::setgroups(0, nullptr) != 0 || ::setresgid(kOtherUid, kOtherUid, kOtherUid) != 0 ||
         ::setresuid(kOtherUid, kOtherUid, kOtherUid) != 0))
      ::_exit(90);
    body(fds[1]);
    ::_exit(0);
  }
  ::close(fds[1]);
  report_ = fds[0];
}

ForkedChild::~ForkedChild() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (report_ >= 0) ::close(report_);
}

std::string ForkedChild::read_report(std::size_t min_bytes, int timeout_ms) {
  std::string out;
  for (;;) {
    pollfd p{report_, POLLIN, 0};
    // Once min_bytes have arrived, a wait of 0 only drains what is ready. Before that, timeout_ms
    // applies to each wait, not to the whole call.
    const int wait = out.size() >= min_bytes ? 0 : timeout_ms;
    if (::poll(&p, 1, wait) <= 0) return out;
    char buf[256];
    ssize_t n = ::read(report_, buf, sizeof buf);
    if (n <= 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

}  // namespace zoplin::test
