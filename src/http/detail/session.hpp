// Inside the HTTP server: the shared core (listener, router, live connections) and one connection's
// session. Only server.cpp and session.cpp include this header.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <boost/asio/generic/stream_protocol.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "http/server.hpp"
#include "util/line_limit.hpp"

namespace zoplin::http::detail {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
// TCP and Unix-domain connections are served alike.
using stream_protocol = asio::generic::stream_protocol;
using stream_socket = stream_protocol::socket;
using stream = beast::basic_stream<stream_protocol>;

class Session;

// Shared by the Server handle and every session, so a session may outlive the handle.
class ServerCore : public std::enable_shared_from_this<ServerCore> {
 public:
  ServerCore(asio::io_context& ioc, ServerOptions options);

  Result<void> listen(const tcp::endpoint& endpoint);
  Result<void> listen_unix(const std::filesystem::path& path);
  void serve(Router router);
  void stop(std::function<void()> on_stopped);

  const ServerOptions& options() const { return options_; }
  const Router& router() const { return *router_; }
  std::uint16_t port() const { return port_; }
  bool stopping() const { return stop_requested_.load(); }

  void session_ended(bool left_for_room);

 private:
  void wait_for_connection();
  void accept_ready();
  void finish_if_done(std::unique_lock<std::mutex>& lock);
  bool admitted(int fd) const;
  bool at_capacity();
  bool make_room();
  void log_capacity(std::string_view what);
  void refuse_busy(int fd);
  Result<void> listen_fd(int fd, const sockaddr* address, std::size_t length);

  asio::io_context& ioc_;
  const ServerOptions options_;
  asio::strand<asio::io_context::executor_type> strand_;  // the acceptor's
  asio::basic_socket_acceptor<stream_protocol> acceptor_;
  asio::steady_timer retry_;
  std::shared_ptr<const Router> router_;
  std::uint16_t port_ = 0;
  stream_protocol protocol_{AF_INET, SOCK_STREAM};
  util::LineLimit capacity_line_{std::chrono::minutes(1)};

  std::atomic<bool> stop_requested_{false};
  std::mutex mutex_;
  bool stopping_ = false;
  bool accept_failing_ = false;  // the last accept failed: its line was logged for this burst
  bool closed_ = false;          // the acceptor is closed and every session was told to stop
  bool finished_ = false;        // closed and no session left
  int live_ = 0;
  int leaving_ = 0;  // sessions closed to make room that have not ended yet
  std::vector<std::weak_ptr<Session>> sessions_;
  std::vector<std::function<void()>> on_stopped_;
  friend class Session;
};

// One connection. Every step runs on the connection's strand; completion handlers never throw.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(std::shared_ptr<ServerCore> core, stream_socket socket);
  ~Session();
  void start();
  void begin_stop();  // posted by the core when the server stops

  // While the connection holds no whole request, since when it is open (steady-clock ticks);
  // kHoldsRequest while a request is handled or answered, kLeaving once the core chose it to make
  // room.
  static constexpr std::int64_t kHoldsRequest = 0;
  static constexpr std::int64_t kLeaving = -1;
  std::int64_t waiting_since() const { return waiting_since_.load(); }
  // Claims the connection for closing if it still waits since `since`; the close follows on its
  // strand. False when it has meanwhile completed a request or was claimed already.
  bool leave_for_room(std::int64_t since);
  // Whether the client's bytes wait in the kernel for this connection to read them: a request
  // sent at once but not read yet, because the io threads were busy accepting, is no stuck one.
  bool has_unread_bytes() const;

 private:
  template <class F>
  auto guarded(F f);
  void read_header();
  void on_first_bytes(beast::error_code ec, std::size_t n);
  void read_rest_of_header();
  // Feeds what the buffer holds to the parser, up to the end of the header or of the whole
  // request; "need more" is no error.
  beast::error_code parse_buffered(bool whole_request);
  void on_header(beast::error_code ec);
  void read_body();
  void on_body(beast::error_code ec);
  template <class F>
  bool run_handler(F&& run);
  void handle();
  void handle_deferred();
  void respond(ServerResponse response, bool close);
  void on_written(bool keep_alive, beast::error_code ec);
  void close(bool drain);
  void drain();

  void set_waiting(bool waiting);

  std::shared_ptr<ServerCore> core_;
  stream stream_;
  beast::flat_buffer buffer_;
  std::optional<beast::http::request_parser<beast::http::string_body>> parser_;
  std::shared_ptr<beast::http::response<beast::http::string_body>> reply_;
  std::shared_ptr<beast::http::response<beast::http::empty_body>> continue_;
  std::array<char, 4096> discard_{};
  asio::steady_timer grace_;
  ServerRequest request_;
  std::string peer_;  // the remote end, read once at accept
  std::uint16_t peer_port_ = 0;
  const Route* route_ = nullptr;
  unsigned version_ = 11;
  bool keep_alive_ = false;
  bool idle_ = true;      // waiting for the first byte of a next request
  bool reading_ = false;  // between that byte and the handler: a stop closes it at once
  bool stopping_ = false;
  bool closed_ = false;
  const std::int64_t accepted_at_;
  std::atomic<std::int64_t> waiting_since_;
  const int fd_;  // the socket's descriptor, for the kernel's count of unread bytes
};

}  // namespace zoplin::http::detail
