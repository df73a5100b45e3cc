// Inside the HTTP server: the shared core (listener, router, live connections) and one connection's
// session. Only http_server.cpp and http_session.cpp include this header.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "http/server.hpp"

namespace zoplin::http::detail {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

class Session;

// Shared by the Server handle and every session, so a session may outlive the handle.
class ServerCore : public std::enable_shared_from_this<ServerCore> {
 public:
  ServerCore(asio::io_context& ioc, ServerOptions options);

  Result<void> listen(const tcp::endpoint& endpoint);
  void serve(Router router);
  void stop(std::function<void()> on_stopped);

  const ServerOptions& options() const { return options_; }
  const Router& router() const { return *router_; }
  std::uint16_t port() const { return port_; }
  bool stopping() const { return stop_requested_.load(); }

  void session_ended();

 private:
  void wait_for_connection();
  void accept_ready();
  void finish_if_done(std::unique_lock<std::mutex>& lock);
  bool admitted(int fd) const;
  bool at_capacity();
  static void refuse_busy(int fd);

  asio::io_context& ioc_;
  const ServerOptions options_;
  asio::strand<asio::io_context::executor_type> strand_;  // the acceptor's
  tcp::acceptor acceptor_;
  asio::steady_timer retry_;
  std::shared_ptr<const Router> router_;
  std::uint16_t port_ = 0;
  tcp protocol_ = tcp::v4();

  std::atomic<bool> stop_requested_{false};
  std::mutex mutex_;
  bool stopping_ = false;
  bool accept_failing_ = false;  // the last accept failed: its line was logged for this burst
  bool closed_ = false;          // the acceptor is closed and every session was told to stop
  bool finished_ = false;        // closed and no session left
  int live_ = 0;
  std::vector<std::weak_ptr<Session>> sessions_;
  std::vector<std::function<void()>> on_stopped_;
  friend class Session;
};

// One connection. Every step runs on the connection's strand; completion handlers never throw.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(std::shared_ptr<ServerCore> core, tcp::socket socket);
  ~Session();
  void start();
  void begin_stop();  // posted by the core when the server stops

 private:
  template <class F>
  auto guarded(F f);
  void read_header();
  void on_first_bytes(beast::error_code ec, std::size_t n);
  void read_rest_of_header();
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

  std::shared_ptr<ServerCore> core_;
  beast::tcp_stream stream_;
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
};

}  // namespace zoplin::http::detail
