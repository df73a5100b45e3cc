// The self-pipe of the exit signals.
#include "app/exit_signals.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

namespace zoplin::app::exit_signals {
namespace {

int pipe_fds[2] = {-1, -1};

// Async-signal-safe: one write of one byte; a full pipe already holds a wake-up.
void on_signal(int sig) {
  const int saved = errno;
  const char byte = static_cast<char>(sig);
  if (pipe_fds[1] >= 0) (void)!::write(pipe_fds[1], &byte, 1);
  errno = saved;
}

int wait_for(bool open_request_too) {
  for (;;) {
    char byte = 0;
    ssize_t n = ::read(pipe_fds[0], &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n != 1) return SIGTERM;  // no pipe: behave as if asked to end
    if (byte == SIGUSR2 && !open_request_too) continue;
    return byte;
  }
}

}  // namespace

void install() {
  if (pipe_fds[0] >= 0) return;
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return;
  ::fcntl(pipe_fds[1], F_SETFL, O_NONBLOCK);
  struct sigaction action = {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int sig : {SIGINT, SIGTERM, SIGUSR2}) ::sigaction(sig, &action, nullptr);
}

int wait() { return wait_for(false); }

int wait_or_open_request() { return wait_for(true); }

void interrupt() { on_signal(SIGTERM); }

}  // namespace zoplin::app::exit_signals
