// A Unix stream socket to a local service (a compositor's IPC socket), every step bounded by one
// deadline: a service that hangs or never answers fails the call instead of stalling the caller.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "util/result.hpp"
#include "util/unique_fd.hpp"

namespace zoplin::platform::linux {

class LocalSocket {
 public:
  using Clock = std::chrono::steady_clock;

  // Connects to the socket at `path`; every later call fails once `deadline` has passed.
  static Result<LocalSocket> connect(const std::string& path, Clock::time_point deadline);

  // The process at the other end, as the kernel saw it connect (SO_PEERCRED).
  Result<int> peer_pid() const;

  Result<void> send_all(std::string_view bytes);
  // Exactly `n` bytes; an error when the peer closes first.
  Result<std::string> read_exact(std::size_t n);
  // Everything up to the peer's end of stream; an error past `max` bytes.
  Result<std::string> read_to_end(std::size_t max);

 private:
  LocalSocket(util::UniqueFd fd, Clock::time_point deadline)
      : fd_(std::move(fd)), deadline_(deadline) {}
  // Waits until the socket is ready for `events` (POLLIN, POLLOUT) or the deadline passes.
  Result<void> wait(short events);

  util::UniqueFd fd_;
  Clock::time_point deadline_;
};

}  // namespace zoplin::platform::linux
