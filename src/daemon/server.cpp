// Binding, token, routes and the graceful stop of the daemon.
#include "daemon/server.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>

#include <fmt/format.h>

#include "context/instance.hpp"
#include "daemon/peer_uid.hpp"
#include "daemon/routes.hpp"
#include "daemon/token.hpp"
#include "runtime/runtime.hpp"
#include "util/error_slot.hpp"
#include "util/log.hpp"
#include "util/system.hpp"

namespace zoplin::daemon {
namespace {

util::ErrorSlot& error_slot() {
  static util::ErrorSlot slot;
  return slot;
}

void fail(std::string text) {
  util::log::errorf("", "daemon failed: {}", text);
  set_daemon_error(std::move(text));
}

// Descriptors open in this process now (the database, the display, pipes of children).
std::size_t open_descriptors() {
  std::error_code ec;
  std::size_t count = 0;
  for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end;
       it.increment(ec))
    ++count;
  return count;
}

// Set while the last lookup failed, so a burst of failures is logged once.
std::atomic<bool> lookup_failing{false};

// The user's agents, tools and SSH forwards all connect as the user: a connection of another
// user's process is closed before a byte of it is read, so it takes no slot and learns nothing.
bool from_owner(int fd) {
  auto uid = loopback_peer_uid(fd);
  if (!uid) {
    if (!lookup_failing.exchange(true))
      util::log::errorf("", "daemon closed a connection it cannot trace to a user: {}",
                        uid.error());
    return false;
  }
  lookup_failing.store(false);
  return *uid == ::geteuid();
}

// A bind that failed while this process is the instance: the port is held by another program,
// and a token file there is a dead run's, which would hand the prompts to that program.
std::string bind_failed(const platform::Paths& paths, const std::string& error,
                        std::uint16_t port) {
  if (!context::instance::holds_instance_lock()) return error;
  auth::remove_stale_token_file(paths);
  if (error != util::errno_text(EADDRINUSE)) return error;
  return fmt::format("{} (port {} is held by another program)", error, port);
}

}  // namespace

std::size_t connection_cap(std::size_t soft_limit, std::size_t open_fds) {
  const std::size_t spare = soft_limit > open_fds + kReservedDescriptors
                                ? soft_limit - open_fds - kReservedDescriptors
                                : 0;
  return std::clamp<std::size_t>(spare, kMinConnections, kMaxConnections);
}

http::ServerOptions server_options() {
  http::ServerOptions o;
  o.body_limit = 16u << 20;
  o.header_limit = 16u << 10;
  o.read_timeout = std::chrono::seconds(10);
  o.first_byte_timeout = std::chrono::seconds(2);
  o.stop_grace = std::chrono::seconds(2);
  rlimit limit{};
  o.max_connections = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                          ? connection_cap(limit.rlim_cur, open_descriptors())
                          : kMaxConnections;
  o.admit = from_owner;
  return o;
}

void raise_descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
    util::log::errorf("", "daemon could not raise the descriptor limit: {}",
                      util::errno_text(errno));
}

void serve(runtime::Runtime& runtime, const platform::Paths& paths, DaemonState& state,
           const std::shared_ptr<SessionEvents>& events) {
  raise_descriptor_limit();
  const std::uint16_t port = state.test_port_.value_or(context::instance::daemon_port());
  auto server = http::Server::bind(runtime.io(), kAddress, port, server_options());
  if (!server) {
    state.port_in_use_.store(server.error() == util::errno_text(EADDRINUSE));
    return fail(bind_failed(paths, server.error(), port));
  }
  std::string file_error;
  auto token = auth::init_token(paths, &file_error);
  if (!token) return fail(token.error());
  if (!file_error.empty()) {
    // The hooks find no token and stay silent; the health view says why.
    util::log::errorf("", "daemon token file not written: {}", file_error);
    set_daemon_error("token file not written: " + file_error);
  }
  const std::uint16_t bound = server->port();
  util::log::infof("", "daemon listening on http://{}:{}", kAddress, bound);
  server->serve(routes::router(events, std::move(*token), bound));
  {
    std::lock_guard guard(state.mutex_);
    state.server_ = std::move(*server);
  }
  state.port_.store(bound);
  // Stops accepting on the signal; requests in flight finish. The server object stays in the
  // state so the runtime can be shut down after it.
  state.shutdown_.wait("daemon shutdown", [&state, &paths] {
    // First, so that no hook posts a prompt to whatever listens on the port once we are gone.
    auth::remove_token_file(paths);
    std::lock_guard guard(state.mutex_);
    if (state.server_) state.server_->stop([&state] { state.release_server(); });
  });
}

void DaemonState::release_server() {
  std::optional<http::Server> gone;
  {
    std::lock_guard guard(mutex_);
    gone = std::move(server_);
    server_.reset();
  }
  stopped_cv_.notify_all();
}

bool DaemonState::wait_stopped(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return stopped_cv_.wait_for(lock, timeout, [this] { return !server_.has_value(); });
}

std::optional<std::string> daemon_error() { return error_slot().get(); }
void set_daemon_error(std::string text) { error_slot().set(std::move(text)); }
void clear_daemon_error(const std::string& text) { error_slot().clear_if(text); }

}  // namespace zoplin::daemon
