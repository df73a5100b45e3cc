// The listener of the HTTP server: a close-on-exec socket, an accept loop on its own strand, and
// the bookkeeping that tells a stop when the last connection has ended.
#include "http/server.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>
#include <vector>

#include <boost/asio/post.hpp>
#include <fmt/format.h>

#include "http/detail/session.hpp"
#include "util/log.hpp"
#include "util/system.hpp"
#include "util/unique_fd.hpp"

namespace zoplin::http {
namespace detail {

ServerCore::ServerCore(asio::io_context& ioc, ServerOptions options)
    : ioc_(ioc),
      options_(std::move(options)),
      strand_(asio::make_strand(ioc)),
      acceptor_(strand_),
      retry_(strand_) {}

Result<void> ServerCore::listen(const tcp::endpoint& endpoint) {
  // Created close-on-exec in one call, so no child started meanwhile inherits the socket.
  const int family = endpoint.protocol().family();
  int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return Err{util::errno_text(errno)};
  // SO_REUSEADDR only lets a restart bind past connections in TIME_WAIT; on Linux it never lets
  // two listeners share a port.
  const int on = 1;
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
    const int err = errno;
    ::close(fd);
    return Err{util::errno_text(err)};
  }
  TRY(listen_fd(fd, endpoint.data(), endpoint.size()));
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0)
    return Err{util::errno_text(errno)};
  tcp::endpoint local;
  std::memcpy(local.data(), &bound, std::min<std::size_t>(length, sizeof bound));
  local.resize(length);
  port_ = local.port();
  return ok();
}

Result<void> ServerCore::listen_unix(const std::filesystem::path& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return Err{util::errno_text(errno)};
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A path longer than sun_path is reached through a descriptor of its directory.
  util::UniqueFd dir;
  std::string name = path.string();
  if (name.size() >= sizeof address.sun_path) {
    dir = util::UniqueFd(::open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir) {
      const int err = errno;
      ::close(fd);
      return Err{util::errno_text(err)};
    }
    name = fmt::format("/proc/self/fd/{}/{}", dir.get(), path.filename().string());
  }
  if (name.size() >= sizeof address.sun_path) {
    ::close(fd);
    return Err{"socket path too long: " + path.string()};
  }
  std::memcpy(address.sun_path, name.data(), name.size());
  TRY(listen_fd(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address));
  // Only the owner may connect, whatever the directory allows.
  (void)::chmod(name.c_str(), 0600);
  return ok();
}

// Binds and listens on `fd`, then hands it to the acceptor; closes it on failure.
Result<void> ServerCore::listen_fd(int fd, const sockaddr* address, std::size_t length) {
  if (::bind(fd, address, static_cast<socklen_t>(length)) != 0 || ::listen(fd, SOMAXCONN) != 0) {
    const int err = errno;
    ::close(fd);
    return Err{util::errno_text(err)};
  }
  protocol_ = stream_protocol(address->sa_family, SOCK_STREAM);
  beast::error_code ec;
  acceptor_.assign(protocol_, fd, ec);
  if (ec) {
    ::close(fd);
    return Err{ec.message()};
  }
  return ok();
}

void ServerCore::serve(Router router) {
  router_ = std::make_shared<const Router>(std::move(router));
  asio::post(strand_, [self = shared_from_this()] { self->wait_for_connection(); });
}

void ServerCore::wait_for_connection() {
  acceptor_.async_wait(asio::socket_base::wait_read,
                       [self = shared_from_this()](beast::error_code ec) {
                         if (ec == asio::error::operation_aborted || !self->acceptor_.is_open())
                           return;
                         try {
                           self->accept_ready();
                         } catch (const std::exception& e) {
                           util::log::errorf("http", "accept failed: {}", e.what());
                           self->wait_for_connection();
                         }
                       });
}

void ServerCore::accept_ready() {
  // A burst of accepts goes back to the queue after a few, so that the connections already taken
  // read their requests meanwhile: a client that reconnects at once could otherwise keep this
  // loop turning until a hook accepted earlier is the oldest connection without a request.
  constexpr int kAcceptsAtOnce = 8;
  for (int accepted = 0; accepted < kAcceptsAtOnce; ++accepted) {
    // accept4 marks the connection close-on-exec atomically, which Asio's accept does not.
    int fd = ::accept4(acceptor_.native_handle(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      const int err = errno;
      if (err == EAGAIN || err == EWOULDBLOCK) break;
      if (err == EINTR || err == ECONNABORTED) continue;
      // Out of descriptors or memory: pause instead of spinning on a socket that stays readable,
      // and log the first failure of the burst only.
      if (!accept_failing_) util::log::errorf("http", "accept failed: {}", util::errno_text(err));
      accept_failing_ = true;
      retry_.expires_after(std::chrono::milliseconds(100));
      retry_.async_wait([self = shared_from_this()](beast::error_code ec) {
        if (!ec) self->wait_for_connection();
      });
      return;
    }
    accept_failing_ = false;
    if (!admitted(fd)) {
      ::close(fd);
      continue;
    }
    if (at_capacity() && !make_room()) {
      refuse_busy(fd);
      continue;
    }
    stream_socket socket(asio::make_strand(ioc_));
    beast::error_code ec;
    socket.assign(protocol_, fd, ec);
    if (ec) {
      ::close(fd);
      continue;
    }
    auto session = std::make_shared<Session>(shared_from_this(), std::move(socket));
    {
      std::lock_guard lock(mutex_);
      ++live_;
      std::erase_if(sessions_, [](const auto& w) { return w.expired(); });
      sessions_.push_back(session);
    }
    session->start();
  }
  wait_for_connection();
}

bool ServerCore::admitted(int fd) const {
  if (!options_.admit) return true;
  try {
    return options_.admit(fd);
  } catch (const std::exception& e) {
    util::log::errorf("http", "admission check failed: {}", e.what());
  } catch (...) {
    util::log::error("http", "admission check failed");
  }
  return false;
}

bool ServerCore::at_capacity() {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(live_ - leaving_) >= options_.max_connections;
}

// Closes the connection that has waited longest without a whole request (silent, trickling its
// header or body, idle between requests), so that connections which hold nothing cannot lock the
// clients that would send a request at once out. A connection whose bytes wait unread is passed
// over. False when every connection holds a request.
bool ServerCore::make_room() {
  std::vector<std::weak_ptr<Session>> all;
  {
    std::lock_guard lock(mutex_);
    all = sessions_;
  }
  // References are taken and dropped outside the lock: a session's destructor takes it.
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::shared_ptr<Session> oldest;
    std::int64_t since = 0;
    for (const auto& weak : all) {
      auto session = weak.lock();
      if (!session) continue;
      const std::int64_t t = session->waiting_since();
      if (t > Session::kHoldsRequest && (!oldest || t < since) && !session->has_unread_bytes()) {
        oldest = std::move(session);
        since = t;
      }
    }
    if (!oldest) return false;
    if (oldest->leave_for_room(since)) {
      {
        std::lock_guard lock(mutex_);
        ++leaving_;
      }
      log_capacity("closed the connection that waited longest without a whole request");
      return true;
    }
  }
  return false;
}

void ServerCore::log_capacity(std::string_view what) {
  auto held = capacity_line_.take();
  if (!held) return;
  if (*held > 0)
    util::log::errorf("http", "at the limit of {} connections: {} ({} more since the last line)",
                      options_.max_connections, what, *held);
  else
    util::log::errorf("http", "at the limit of {} connections: {}", options_.max_connections, what);
}

// The answer is sent without waiting (a fresh socket's buffer has room for it) and the
// connection closed unread, so a flood costs no session and keeps no descriptor.
void ServerCore::refuse_busy(int fd) {
  log_capacity("refused a connection, every one holds a request");
  static const std::string reply = [] {
    const std::string body = R"({"error":"too many connections","ok":false})";
    return fmt::format(
        "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\n"
        "Content-Length: {}\r\nConnection: close\r\n\r\n{}",
        body.size(), body);
  }();
  (void)::send(fd, reply.data(), reply.size(), MSG_DONTWAIT | MSG_NOSIGNAL);  // best effort
  ::shutdown(fd, SHUT_WR);
  ::close(fd);
}

void ServerCore::stop(std::function<void()> on_stopped) {
  std::unique_lock lock(mutex_);
  if (on_stopped) on_stopped_.push_back(std::move(on_stopped));
  if (finished_) return finish_if_done(lock);
  if (stopping_) return;
  stopping_ = true;
  stop_requested_ = true;
  lock.unlock();
  asio::post(strand_, [self = shared_from_this()] {
    beast::error_code ec;
    self->acceptor_.close(ec);
    self->retry_.cancel();
    // The sessions are told outside the lock: dropping the last reference to one ends it, and
    // its destructor takes the lock itself.
    std::vector<std::shared_ptr<Session>> live;
    {
      std::lock_guard inner(self->mutex_);
      self->closed_ = true;
      for (const auto& weak : self->sessions_)
        if (auto s = weak.lock()) live.push_back(std::move(s));
    }
    for (const auto& s : live) s->begin_stop();
    live.clear();
    std::unique_lock inner(self->mutex_);
    self->finish_if_done(inner);
  });
}

void ServerCore::session_ended(bool left_for_room) {
  std::unique_lock lock(mutex_);
  --live_;
  if (left_for_room) --leaving_;
  finish_if_done(lock);
}

void ServerCore::finish_if_done(std::unique_lock<std::mutex>& lock) {
  if (!closed_ || live_ > 0) return;
  finished_ = true;
  auto callbacks = std::move(on_stopped_);
  on_stopped_.clear();
  lock.unlock();
  for (auto& cb : callbacks) {
    asio::post(ioc_, [cb = std::move(cb)] {
      try {
        cb();
      } catch (const std::exception& e) {
        util::log::errorf("http", "stop callback failed: {}", e.what());
      } catch (...) {
        util::log::error("http", "stop callback failed");
      }
    });
  }
}

}  // namespace detail

Server::Server(std::shared_ptr<detail::ServerCore> core) : core_(std::move(core)) {}
Server::Server(Server&&) noexcept = default;
Server& Server::operator=(Server&&) noexcept = default;

Server::~Server() {
  if (core_) core_->stop({});
}

Result<Server> Server::bind(boost::asio::io_context& ioc, std::string_view address,
                            std::uint16_t port, ServerOptions options) {
  boost::system::error_code ec;
  auto ip = boost::asio::ip::make_address(address, ec);
  if (ec) return Err{"invalid address: " + std::string(address)};
  auto core = std::make_shared<detail::ServerCore>(ioc, std::move(options));
  TRY(core->listen(detail::tcp::endpoint(ip, port)));
  return Server(std::move(core));
}

Result<Server> Server::bind_unix(boost::asio::io_context& ioc, const std::filesystem::path& path,
                                 ServerOptions options) {
  auto core = std::make_shared<detail::ServerCore>(ioc, std::move(options));
  TRY(core->listen_unix(path));
  return Server(std::move(core));
}

std::uint16_t Server::port() const { return core_->port(); }

void Server::serve(Router router) { core_->serve(std::move(router)); }

void Server::stop(std::function<void()> on_stopped) { core_->stop(std::move(on_stopped)); }

}  // namespace zoplin::http
