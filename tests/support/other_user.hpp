// Another user on this machine for the tests of what such a user can do to ours: uid 65534
// (nobody), reached as root by setpriv for a command or by a forked child for a C++ client.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zoplin::test {

inline constexpr uid_t kOtherUid = 65534;

// Why another user cannot be had here (not root, no setpriv), or nothing when it can.
std::optional<std::string> other_user_unavailable();

// In the test body: skips with the reason, or fails under CI (env CI set), where it must run.
#define ZOPLIN_REQUIRE_OTHER_USER()                            \
  do {                                                         \
    if (auto why = ::zoplin::test::other_user_unavailable()) { \
      if (std::getenv("CI")) FAIL() << *why;                   \
      GTEST_SKIP() << *why;                                    \
    }                                                          \
  } while (0)

// `argv` run as the other user: setpriv --reuid=65534 --regid=65534 --clear-groups first.
std::vector<std::string> as_other_user(std::vector<std::string> argv);

// `body` run in a forked child (as the other user, or as this one), until it returns or the
// object goes away (the child is killed then). The child may use only async-signal-safe calls
// (sockets, pipes, _exit): the parent has threads. `report` is a pipe the child writes to and the
// parent reads.
class ForkedChild {
 public:
  enum class As { other_user, this_user };
  explicit ForkedChild(std::function<void(int report_fd)> body, As as = As::other_user);
  ~ForkedChild();
  ForkedChild(const ForkedChild&) = delete;
  ForkedChild& operator=(const ForkedChild&) = delete;

  // The bytes the child wrote so far, waiting up to `timeout_ms` for at least `min_bytes`.
  std::string read_report(std::size_t min_bytes, int timeout_ms);
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int report_ = -1;
};

}  // namespace zoplin::test
