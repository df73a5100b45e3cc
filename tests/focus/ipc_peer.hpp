// A stand-in for a compositor's IPC socket: a Unix socket in a temporary directory whose every
// connection is answered by a handler on a thread of its own, the requests kept for the test.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/terminal_activator.hpp"
#include "support/test_env.hpp"
#include "util/unique_fd.hpp"

namespace zoplin::test {

class IpcPeer {
 public:
  // Called with each accepted connection's descriptor; closes nothing itself.
  using Handler = std::function<void(int fd)>;

  explicit IpcPeer(Handler handler) : handler_(std::move(handler)) {
    path_ = (dir_.path() / "ipc.sock").string();
    listener_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
    if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_.get(), 8) != 0)
      throw std::runtime_error("cannot listen on " + path_);
    thread_ = std::thread([this] {
      for (;;) {
        util::UniqueFd client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!client) return;  // the listener was shut down
        handler_(client.get());
      }
    });
  }
  ~IpcPeer() {
    ::shutdown(listener_.get(), SHUT_RDWR);
    thread_.join();
  }
  IpcPeer(const IpcPeer&) = delete;
  IpcPeer& operator=(const IpcPeer&) = delete;

  const std::string& path() const { return path_; }
  void record(std::string request) {
    std::lock_guard guard(mutex_);
    requests_.push_back(std::move(request));
  }
  std::vector<std::string> requests() const {
    std::lock_guard guard(mutex_);
    return requests_;
  }

  // Reads exactly `n` bytes; shorter when the other end closes.
  static std::string read_n(int fd, std::size_t n) {
    std::string out(n, '\0');
    std::size_t have = 0;
    while (have < n) {
      const ssize_t got = ::read(fd, out.data() + have, n - have);
      if (got <= 0) break;
      have += static_cast<std::size_t>(got);
    }
    out.resize(have);
    return out;
  }
  static void write_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }

 private:
  TempDir dir_;
  std::string path_;
  Handler handler_;
  util::UniqueFd listener_;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// A little-endian 32-bit field of a message, as the compositors' IPC frames carry them.
inline std::uint32_t u32(const std::string& bytes, std::size_t at) {
  std::uint32_t v = 0;
  std::memcpy(&v, bytes.data() + at, sizeof v);
  return v;
}

// A deadline `d` from now.
inline platform::Deadline in(std::chrono::milliseconds d) {
  return std::chrono::steady_clock::now() + d;
}

}  // namespace zoplin::test
