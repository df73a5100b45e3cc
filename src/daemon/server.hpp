// The local daemon: the loopback HTTP listener the agents' hook scripts report to, its life from
// bind to shutdown, and the last failure kept for the health view.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "daemon/session_events.hpp"
#include "http/server.hpp"
#include "platform/paths.hpp"
#include "runtime/notifier.hpp"

namespace zoplin::runtime {
class Runtime;
}

namespace zoplin::daemon {

inline constexpr const char* kAddress = "127.0.0.1";
// The local hooks reach the daemon through this socket in the per-user directory (0700), so the
// token and the prompts never go to whatever else may listen on the loopback port after a crash;
// the port serves remote agents (through their SSH forward) and /health.
inline constexpr const char* kSocketName = "daemon.sock";

// The socket's path in the instance's per-user directory; nothing without a home.
std::optional<std::filesystem::path> socket_path(const platform::Paths& paths);

// Connections served at once, on each listener; beyond them room is made (http::ServerOptions).
inline constexpr std::size_t kMaxConnections = 256;
// Under a low descriptor limit the cap shrinks so that it is reached before the descriptors run
// out (where accept itself would fail and hooks time out), leaving this many for everything else.
inline constexpr std::size_t kReservedDescriptors = 64;
inline constexpr std::size_t kMinConnections = 4;

// min(kMaxConnections, soft_limit - open_fds - kReservedDescriptors), at least kMinConnections.
std::size_t connection_cap(std::size_t soft_limit, std::size_t open_fds);

// Body cap: a UserPromptSubmit document carries the whole prompt, which can be long. An idle
// connection is closed after 2 s without a byte, so idle sockets cannot hold the descriptors. The
// connection cap fits the descriptor limit in force now. Only connections from processes of this
// user are admitted (loopback_peer_uid); any other is closed at accept, unread.
http::ServerOptions server_options();

// Raises the soft limit of open descriptors to the hard limit (a failure is logged only).
void raise_descriptor_limit();

// Managed state for the whole run: the shutdown signal, and the running server.
class DaemonState {
 public:
  DaemonState() = default;
  // Tests only: listen on `port` (0 picks a free one) instead of the instance's port.
  explicit DaemonState(std::uint16_t test_port) : test_port_(test_port) {}
  DaemonState(const DaemonState&) = delete;
  DaemonState& operator=(const DaemonState&) = delete;

  runtime::Notifier& shutdown() { return shutdown_; }
  // The port in use once listening, 0 before and after a failed bind.
  std::uint16_t port() const { return port_.load(); }
  // The bind failed because another program holds the port: no fault of this run's.
  bool port_in_use() const { return port_in_use_.load(); }

  // Waits until a shutdown has closed every connection and released the server (at once when the
  // daemon never served). The shell calls it before the runtime goes down. False on time-out.
  bool wait_stopped(std::chrono::milliseconds timeout);

 private:
  void release_server();

  friend void serve(runtime::Runtime&, const platform::Paths&, DaemonState&,
                    const std::shared_ptr<SessionEvents>&);
  std::optional<std::uint16_t> test_port_;
  runtime::Notifier shutdown_;
  std::atomic<std::uint16_t> port_{0};
  std::atomic<bool> port_in_use_{false};
  std::mutex mutex_;
  std::vector<http::Server> servers_;  // the port's, then the socket's
  std::size_t stopped_ = 0;            // servers whose last connection has ended
  bool serves_socket_ = false;
  std::condition_variable stopped_cv_;
};

// Raises the descriptor limit, binds 127.0.0.1 on the instance's port (4242, 4243 in the
// development instance), makes the token (its file under `paths`' home, which outlives the
// server), and serves the routes on the port and on the socket (socket_path) on the runtime's io
// pool until the state's notifier wakes it; returns once serving has begun. A failure prints
// "[zoplin] daemon failed: {}" on standard error and is kept in the error slot. A failed bind
// leaves the token file untouched unless this process holds the instance lock: then no copy of
// ours holds the port, a port in use reads "Address already in use (port N is held by another
// program)", and the local hooks are still served on the socket with a new token. At the wake-up
// the token file and the socket are removed before the servers stop.
void serve(runtime::Runtime& runtime, const platform::Paths& paths, DaemonState& state,
           const std::shared_ptr<SessionEvents>& events);

// The last failure of the daemon, kept for the run.
std::optional<std::string> daemon_error();
void set_daemon_error(std::string text);
// Forgets the daemon error when it is still `text`.
void clear_daemon_error(const std::string& text);

}  // namespace zoplin::daemon
