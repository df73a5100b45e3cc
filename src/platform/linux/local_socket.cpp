// Non-blocking connect, send and receive on a Unix socket under one deadline.
#include "platform/linux/local_socket.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>

#include "util/system.hpp"

namespace zoplin::platform::linux {

namespace {

// Reads errno itself, so it has to be called straight after the system call that failed.
std::string system_error(const char* what) {
  return std::string(what) + ": " + util::errno_text(errno);
}

}  // namespace

// The socket is made non-blocking, so a slow listener costs a bounded wait in poll rather than a
// blocked connect. Once the descriptor is inside the LocalSocket, an early return closes it.
Result<LocalSocket> LocalSocket::connect(const std::string& path, Clock::time_point deadline) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The size must stay below sun_path's, so that the zeroed addr leaves a NUL after the path: with
  // Linux's 108 bytes, a path of 107 fits and one of 108 is refused.
  if (path.empty() || path.size() >= sizeof addr.sun_path) return Err{"bad socket path"};
  std::memcpy(addr.sun_path, path.data(), path.size());
  util::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return Err{system_error("socket")};
  LocalSocket socket(std::move(fd), deadline);
  if (::connect(socket.fd_.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    // EAGAIN is a listener whose backlog is full: refused now, not under way.
    if (errno != EINPROGRESS) return Err{system_error("connect")};
    // A pending connect makes the socket writable when it ends, whether it succeeded or failed;
    // SO_ERROR then tells which.
    TRY(socket.wait(POLLOUT));
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(socket.fd_.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
      return Err{std::string("connect: ") + util::errno_text(error != 0 ? error : errno)};
  }
  return socket;
}

// Success means only that poll reported something, possibly an error or hang-up, so callers loop
// back to their system call, which gives the real outcome. The time left is worked out anew on
// each turn, so interruptions by signals do not extend the deadline.
Result<void> LocalSocket::wait(short events) {
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
    // The cast drops fractions, so 0.9 ms left counts as 0 and times out. Poll must not be given a
    // negative time, which would make it wait without limit.
    if (left <= 0) return Err{"timed out"};
    pollfd p{fd_.get(), events, 0};
    const int n = ::poll(&p, 1, static_cast<int>(left));
    if (n > 0) return ok();
    if (n < 0 && errno != EINTR) return Err{system_error("poll")};
  }
}

Result<int> LocalSocket::peer_pid() const {
  ucred peer{};
  socklen_t length = sizeof peer;
  if (::getsockopt(fd_.get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0)
    return Err{system_error("SO_PEERCRED")};
  // The kernel gives pid 0 for a peer that has no number in this process's pid namespace.
  if (peer.pid <= 0) return Err{"no peer process"};
  return static_cast<int>(peer.pid);
}

Result<void> LocalSocket::send_all(std::string_view bytes) {
  while (!bytes.empty()) {
    // May take only part of the bytes; the rest goes out on later turns. MSG_NOSIGNAL turns a
    // closed peer into an EPIPE error instead of a SIGPIPE, which by default ends the process.
    const ssize_t n = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return Err{system_error("send")};
    TRY(wait(POLLOUT));
  }
  return ok();
}

// Reads straight into a string already n long, with `have` marking how much is filled; n of 0
// returns at once without touching the socket.
Result<std::string> LocalSocket::read_exact(std::size_t n) {
  std::string out(n, '\0');
  std::size_t have = 0;
  while (have < n) {
    const ssize_t got = ::recv(fd_.get(), out.data() + have, n - have, 0);
    if (got > 0) {
      have += static_cast<std::size_t>(got);
      continue;
    }
    if (got == 0) return Err{"closed by the peer"};
    if (errno != EAGAIN && errno != EINTR) return Err{system_error("recv")};
    TRY(wait(POLLIN));
  }
  return out;
}

Result<std::string> LocalSocket::read_to_end(std::size_t max) {
  std::string out;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::recv(fd_.get(), buffer, sizeof buffer, 0);
    if (got > 0) {
      // Checked before appending, so `out` never grows past max. With max 4096, an answer of
      // exactly 4096 bytes passes and one more byte fails it.
      if (out.size() + static_cast<std::size_t>(got) > max) return Err{"answer too long"};
      out.append(buffer, static_cast<std::size_t>(got));
      continue;
    }
    if (got == 0) return out;
    if (errno != EAGAIN && errno != EINTR) return Err{system_error("recv")};
    TRY(wait(POLLIN));
  }
}

}  // namespace zoplin::platform::linux
