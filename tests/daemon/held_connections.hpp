// The loop of a child process that keeps connections to the daemon open, for the tests of what
// many held connections do to it. Async-signal-safe only (sockets, poll, pipes): it runs in a
// child forked from a process with threads.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zoplin::test {

// Holds `held` (at most 512) connections to `address`, each reopened as soon as the daemon closes
// it. `opened(i, fd)` runs for each new connection, `quiet(fds, n)` after a second without any
// event, and `ended(i, fd)` before a connection the daemon answered or closed is closed here. It
// reports "c" on `report` for each of its first `held` connects; it sleeps in poll meanwhile.
template <class Opened, class Quiet, class Ended>
[[noreturn]] void hold_connections(int report, const sockaddr* address, socklen_t length, int held,
                                   Opened opened, Quiet quiet, Ended ended) {
  pollfd fds[512];
  const int n = held < 512 ? held : 512;
  for (int i = 0; i < n; ++i) fds[i] = pollfd{-1, POLLIN, 0};
  int reported = 0;
  for (;;) {
    for (int i = 0; i < n; ++i) {
      if (fds[i].fd >= 0) continue;
      int fd = ::socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (::connect(fd, address, length) != 0) {
        ::close(fd);
        continue;  // tried again after the next wake-up
      }
      opened(i, fd);
      fds[i].fd = fd;
      if (reported < n && ::write(report, "c", 1) == 1) ++reported;
    }
    if (::poll(fds, static_cast<nfds_t>(n), 1000) == 0) {
      quiet(fds, n);
      continue;
    }
    for (int i = 0; i < n; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ended(i, fds[i].fd);
      ::close(fds[i].fd);
      fds[i].fd = -1;
    }
  }
}

}  // namespace zoplin::test
