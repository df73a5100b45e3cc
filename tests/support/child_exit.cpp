// Polling waitpid until the child ends or the time-out passes.
#include "support/child_exit.hpp"

#include <signal.h>
#include <sys/wait.h>

#include <thread>

namespace zoplin::test {

// Looks at the child before the clock on each 10 ms round, so one that has just ended still
// reports its status; after SIGKILL a blocking waitpid reaps it, leaving no zombie.
int wait_exit(pid_t pid, std::chrono::milliseconds timeout) {
  using namespace std::chrono_literals;
  auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (std::chrono::steady_clock::now() > until) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(10ms);
  }
}

}  // namespace zoplin::test
