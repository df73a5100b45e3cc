// sigwait on the blocked exit signals.
#include "app/exit_signals.hpp"

#include <pthread.h>
#include <signal.h>

namespace zoplin::app::exit_signals {
namespace {

sigset_t exit_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

void block() {
  sigset_t set = exit_set();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int wait() {
  sigset_t set = exit_set();
  int sig = 0;
  // sigwait fails only for an invalid set; retry rather than end the process by mistake.
  while (sigwait(&set, &sig) != 0) {
  }
  return sig;
}

}  // namespace zoplin::app::exit_signals
