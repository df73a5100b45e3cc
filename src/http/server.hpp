// The HTTP/1.1 server (Boost.Beast): binds an address and port, serves a Router on whatever
// threads run the io_context, and stops gracefully.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "http/router.hpp"
#include "util/result.hpp"

namespace boost::asio {
class io_context;
}

namespace zoplin::http {

struct ServerOptions {
  std::size_t body_limit = std::size_t{1024} * 1024;  // a larger body is answered with 413
  std::size_t header_limit = std::size_t{16} * 1024;  // a larger header is answered with 431
  // Each read of a header or a body, and each write, must finish within this time.
  std::chrono::milliseconds read_timeout{10'000};
  // How long a connection may take to send the first byte of a request (the first one, and each
  // next one on a kept-alive connection); an idle connection is closed then.
  std::chrono::milliseconds first_byte_timeout{10'000};
  // How long a stop waits for connections that are between requests. A connection in the middle
  // of sending a request is closed at once.
  std::chrono::milliseconds stop_grace{2'000};
  // Connections served at once. One more closes the connection that has waited longest without
  // sending a whole request; when every connection holds one, the newcomer is answered 503 and
  // closed without being read. Either is logged at most once a minute.
  std::size_t max_connections = 512;
  // Asked of each accepted connection (its descriptor) before anything is read from it and before
  // it counts against max_connections; a refused one is closed at once, unanswered. Runs on the
  // accept loop: it must be quick. A throw counts as a refusal.
  std::function<bool(int fd)> admit;
};

namespace detail {
class ServerCore;
}

class Server {
 public:
  // Binds and listens at once, so a port in use fails here with the system's text (for example
  // "Address already in use"). Port 0 picks a free port. SO_REUSEADDR is set, never SO_REUSEPORT:
  // a second listener on the same port is refused. The socket is close-on-exec.
  static Result<Server> bind(boost::asio::io_context& ioc, std::string_view address,
                             std::uint16_t port, ServerOptions options = {});
  // Listens on a Unix-domain socket at `path`, which must not exist (a stale socket is the
  // caller's to remove). The socket is made 0600.
  static Result<Server> bind_unix(boost::asio::io_context& ioc, const std::filesystem::path& path,
                                  ServerOptions options = {});
  Server(Server&&) noexcept;
  Server& operator=(Server&&) noexcept;
  ~Server();  // stops without waiting

  std::uint16_t port() const;  // 0 for a Unix-domain socket

  // Starts accepting; requests are served concurrently on the io_context's threads. Handlers run
  // on those threads and must not block for long: a deferred route hands slow work elsewhere and
  // answers from there. Call once.
  void serve(Router router);

  // Stops accepting at once. A request being handled or answered is finished and its connection
  // closed; a connection still sending its request is closed at once; a connection between
  // requests is closed once it has been idle for the stop grace.
  // `on_stopped` runs on an io_context thread when the last connection has ended (at once when
  // already stopped). Thread-safe, may be called more than once.
  void stop(std::function<void()> on_stopped = {});

 private:
  explicit Server(std::shared_ptr<detail::ServerCore> core);
  std::shared_ptr<detail::ServerCore> core_;
};

}  // namespace zoplin::http
