// Binding, token, routes and the graceful stop of the daemon.
#include "daemon/server.hpp"

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include <fmt/format.h>

#include "context/instance.hpp"
#include "daemon/peer_uid.hpp"
#include "daemon/routes.hpp"
#include "daemon/token.hpp"
#include "hooks/scripts.hpp"
#include "runtime/runtime.hpp"
#include "util/error_slot.hpp"
#include "util/log.hpp"
#include "util/system.hpp"
#include "util/unique_fd.hpp"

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
  auto uid = peer_uid(fd);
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

// A process accepts connections on the socket at `path` now: another copy of ours serves it.
bool socket_answers(const std::filesystem::path& path) {
  util::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string name = path.string();
  if (!fd || name.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, name.data(), name.size());
  return ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

// The local hooks' way in: the socket in the per-user directory, which only the user can enter.
// One left by a run that was killed is replaced; one that another copy serves is left alone.
std::optional<http::Server> serve_socket(runtime::Runtime& runtime, const platform::Paths& paths,
                                         const http::Router& router) {
  auto path = socket_path(paths);
  if (!path) return std::nullopt;
  if (socket_answers(*path)) {
    fail("the hooks' socket " + path->string() + " is served by another process");
    return std::nullopt;
  }
  std::error_code ec;
  std::filesystem::remove(*path, ec);
  auto server = http::Server::bind_unix(runtime.io(), *path, server_options());
  if (!server) {
    fail(fmt::format("hooks' socket {}: {}", path->string(), server.error()));
    return std::nullopt;
  }
  server->serve(router);
  return std::move(*server);
}

}  // namespace

std::optional<std::filesystem::path> socket_path(const platform::Paths& paths) {
  auto dir = hooks::scripts_dir(paths);
  if (!dir) return std::nullopt;
  return *dir / kSocketName;
}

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
  auto tcp = http::Server::bind(runtime.io(), kAddress, port, server_options());
  if (!tcp) {
    state.port_in_use_.store(tcp.error() == util::errno_text(EADDRINUSE));
    fail(bind_failed(paths, tcp.error(), port));
    // Another copy of ours may hold the port, and its token file is valid. Only the instance
    // knows a stranger holds it: then the local hooks are still served, on the socket.
    if (!context::instance::holds_instance_lock()) return;
  }
  std::string file_error;
  auto token = auth::init_token(paths, &file_error);
  if (!token) return fail(token.error());
  if (!file_error.empty()) {
    // The hooks find no token and stay silent; the health view says why.
    util::log::errorf("", "daemon token file not written: {}", file_error);
    set_daemon_error("token file not written: " + file_error);
  }
  const std::uint16_t bound = tcp ? tcp->port() : 0;
  if (tcp) util::log::infof("", "daemon listening on http://{}:{}", kAddress, bound);
  const http::Router router = routes::router(events, std::move(*token), bound);
  // Without the token file no hook could be let in: the socket would serve nothing.
  std::optional<http::Server> local =
      file_error.empty() ? serve_socket(runtime, paths, router) : std::nullopt;
  if (!tcp && !local) return auth::remove_token_file(paths);  // nothing serves the token
  if (tcp) tcp->serve(router);
  {
    std::lock_guard guard(state.mutex_);
    state.serves_socket_ = local.has_value();
    if (tcp) state.servers_.push_back(std::move(*tcp));
    if (local) state.servers_.push_back(std::move(*local));
  }
  state.port_.store(bound);
  // Stops accepting on the signal; requests in flight finish. The servers stay in the state so
  // the runtime can be shut down after them.
  state.shutdown_.wait("daemon shutdown", [&state, &paths] {
    // First, so that no hook posts a prompt to whatever listens on the port once we are gone.
    auth::remove_token_file(paths);
    std::lock_guard guard(state.mutex_);
    if (auto path = socket_path(paths); path && state.serves_socket_) {
      std::error_code ec;
      std::filesystem::remove(*path, ec);
    }
    for (auto& server : state.servers_) server.stop([&state] { state.release_server(); });
  });
}

// Each server calls it once when its last connection has ended; the last one releases them all.
void DaemonState::release_server() {
  std::vector<http::Server> gone;
  {
    std::lock_guard guard(mutex_);
    if (++stopped_ < servers_.size()) return;
    gone = std::move(servers_);
    servers_.clear();
  }
  stopped_cv_.notify_all();
}

bool DaemonState::wait_stopped(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return stopped_cv_.wait_for(lock, timeout, [this] { return servers_.empty(); });
}

std::optional<std::string> daemon_error() { return error_slot().get(); }
void set_daemon_error(std::string text) { error_slot().set(std::move(text)); }
void clear_daemon_error(const std::string& text) { error_slot().clear_if(text); }

}  // namespace zoplin::daemon
