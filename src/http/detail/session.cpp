// One HTTP connection: the header is read first so a route can refuse before the body is read,
// then the body within its cap, then the handler runs and the answer is written.
#include "http/detail/session.hpp"

#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cstring>

#include <boost/asio/post.hpp>
#include <boost/beast/core/string.hpp>

#include "util/log.hpp"

namespace zoplin::http::detail {
namespace http = beast::http;

namespace {

// Answers that the server gives by itself carry a short JSON body.
ServerResponse plain(int status, std::string_view error) {
  return ServerResponse::json(zoplin::json{{"error", error}, {"ok", false}}, status);
}

std::int64_t now_ticks() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

// The remote end of a TCP connection; a Unix-domain peer has no address.
std::optional<tcp::endpoint> tcp_peer(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return std::nullopt;
  if (address.ss_family != AF_INET && address.ss_family != AF_INET6) return std::nullopt;
  tcp::endpoint endpoint;
  std::memcpy(endpoint.data(), &address, length);
  endpoint.resize(length);
  return endpoint;
}

}  // namespace

Session::Session(std::shared_ptr<ServerCore> core, stream_socket socket)
    : core_(std::move(core)),
      stream_(std::move(socket)),
      grace_(stream_.get_executor()),
      accepted_at_(now_ticks()),
      waiting_since_(accepted_at_),
      fd_(stream_.socket().native_handle()) {
  if (auto remote = tcp_peer(stream_.socket().native_handle())) {
    // An IPv4 client of a dual-stack listener is named as IPv4, the way proxies write it.
    auto address = remote->address();
    if (address.is_v6() && address.to_v6().is_v4_mapped())
      address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    peer_ = address.to_string();
    peer_port_ = remote->port();
  }
}

Session::~Session() { core_->session_ended(waiting_since_.load() == kLeaving); }

// Wraps a completion handler so that no exception leaves it: a failure is logged and the
// connection closed.
template <class F>
auto Session::guarded(F f) {
  return [self = shared_from_this(), f = std::move(f)](auto&&... args) mutable noexcept {
    try {
      f(std::forward<decltype(args)>(args)...);
    } catch (const std::exception& e) {
      util::log::errorf("http", "connection failed: {}", e.what());
      self->close(false);
    } catch (...) {
      util::log::error("http", "connection failed: unknown exception");
      self->close(false);
    }
  };
}

bool Session::leave_for_room(std::int64_t since) {
  if (since <= kHoldsRequest || !waiting_since_.compare_exchange_strong(since, kLeaving))
    return false;
  asio::dispatch(stream_.get_executor(), guarded([this] { close(false); }));
  return true;
}

bool Session::has_unread_bytes() const {
  int unread = 0;
  return ::ioctl(fd_, FIONREAD, &unread) == 0 && unread > 0;
}

// Once a whole request is in, the connection holds one until answered; then it waits again, as
// long as it has been open: a connection kept open between requests is older than one just
// accepted whose request is not read yet (which a burst of accepts may delay), and goes first.
// A connection claimed to make room stays claimed.
void Session::set_waiting(bool waiting) {
  std::int64_t current = waiting_since_.load();
  while (current != kLeaving) {
    const std::int64_t next = waiting ? accepted_at_ : kHoldsRequest;
    if (waiting_since_.compare_exchange_weak(current, next)) return;
  }
}

void Session::start() {
  asio::dispatch(stream_.get_executor(), guarded([this] { read_header(); }));
}

void Session::begin_stop() {
  asio::dispatch(stream_.get_executor(), guarded([this] {
                   stopping_ = true;
                   if (closed_) return;
                   if (reading_) return close(false);  // a trickling request is not waited for
                   if (!idle_) return;  // a request in flight closes the connection when answered
                   grace_.expires_after(core_->options().stop_grace);
                   grace_.async_wait(guarded([this](beast::error_code ec) {
                     if (!ec && idle_) close(false);
                   }));
                 }));
}

void Session::read_header() {
  set_waiting(true);
  idle_ = true;
  reading_ = false;
  parser_.emplace();
  parser_->header_limit(static_cast<std::uint32_t>(core_->options().header_limit));
  parser_->body_limit(core_->options().body_limit);
  if (buffer_.size() > 0) return on_first_bytes({}, 0);  // a pipelined request is already here
  // A connection that sends nothing gives up its descriptor after the short first-byte time.
  stream_.expires_after(core_->options().first_byte_timeout);
  stream_.async_read_some(
      buffer_.prepare(4096),
      guarded([this](beast::error_code ec, std::size_t n) { on_first_bytes(ec, n); }));
}

void Session::on_first_bytes(beast::error_code ec, std::size_t n) {
  buffer_.commit(n);
  if (ec) return close(false);
  idle_ = false;
  reading_ = true;
  grace_.cancel();
  if (stopping_) return close(false);
  read_rest_of_header();
}

// What was read already is parsed here, so that a header (or a body) that came with it goes on at
// once on this thread: another read, even one the socket answers at once, goes through the io
// pool, which can hand the request to a thread that must first be woken.
beast::error_code Session::parse_buffered(bool whole_request) {
  beast::error_code ec;
  auto done = [&] { return whole_request ? parser_->is_done() : parser_->is_header_done(); };
  while (buffer_.size() > 0 && !done()) {
    const std::size_t used = parser_->put(buffer_.data(), ec);
    buffer_.consume(used);
    if (ec == http::error::need_more) return {};
    if (ec || used == 0) break;
  }
  return ec;
}

void Session::read_rest_of_header() {
  if (auto ec = parse_buffered(false); ec || parser_->is_header_done()) return on_header(ec);
  stream_.expires_after(core_->options().read_timeout);
  http::async_read_header(stream_, buffer_, *parser_,
                          guarded([this](beast::error_code ec, std::size_t) { on_header(ec); }));
}

void Session::on_header(beast::error_code ec) {
  if (ec == http::error::end_of_stream || ec == beast::error::timeout ||
      ec == asio::error::operation_aborted || ec == asio::error::connection_reset)
    return close(false);
  if (ec == http::error::header_limit) return respond(plain(431, "header too large"), true);
  // The parser compares a declared Content-Length with the cap while it reads the header.
  if (ec == http::error::body_limit) return respond(plain(413, "body too large"), true);
  if (ec) return respond(plain(400, "bad request"), true);

  const auto& req = parser_->get();
  version_ = req.version();
  keep_alive_ = req.keep_alive();
  request_ = ServerRequest{};
  request_.peer = peer_;
  request_.peer_port = peer_port_;
  request_.method = std::string(req.method_string());
  request_.target = std::string(req.target());
  if (!request_.target.starts_with('/')) return respond(plain(400, "bad request"), true);
  auto q = request_.target.find('?');
  request_.path = request_.target.substr(0, q);
  if (q != std::string::npos) request_.query = parse_query(request_.target.substr(q + 1));
  for (const auto& field : req)
    request_.headers.push_back({std::string(field.name_string()), std::string(field.value())});

  auto declared = parser_->content_length();
  const bool body_pending = (declared && *declared > 0) || parser_->chunked();
  if (declared && *declared > core_->options().body_limit)
    return respond(plain(413, "body too large"), true);

  std::string allowed;
  route_ = core_->router().find(request_.method, request_.path, &allowed);
  if (!route_) {
    if (allowed.empty()) return respond(ServerResponse::empty(404), body_pending);
    ServerResponse r = ServerResponse::empty(405);
    r.headers.push_back({"Allow", allowed});
    return respond(std::move(r), body_pending);
  }
  if (route_->before_body) {
    if (auto refusal = route_->before_body(request_)) return respond(*refusal, body_pending);
  }
  auto expect = request_.header("expect");
  if (body_pending && expect && beast::iequals(*expect, "100-continue")) {
    // The client waits for this before it sends the body.
    continue_ =
        std::make_shared<http::response<http::empty_body>>(http::status::continue_, version_);
    stream_.expires_after(core_->options().read_timeout);
    return http::async_write(stream_, *continue_,
                             guarded([this](beast::error_code wec, std::size_t) {
                               continue_.reset();
                               if (wec) return close(false);
                               read_body();
                             }));
  }
  read_body();
}

void Session::read_body() {
  if (parser_->is_done()) return handle();
  parser_->eager(true);  // the body parsed past the header within one call, as async_read does
  if (auto ec = parse_buffered(true); ec || parser_->is_done()) return on_body(ec);
  stream_.expires_after(core_->options().read_timeout);
  http::async_read(stream_, buffer_, *parser_,
                   guarded([this](beast::error_code ec, std::size_t) { on_body(ec); }));
}

void Session::on_body(beast::error_code ec) {
  if (ec == http::error::body_limit) return respond(plain(413, "body too large"), true);
  if (ec == beast::error::timeout || ec == asio::error::operation_aborted ||
      ec == http::error::end_of_stream || ec == http::error::partial_message)
    return close(false);
  if (ec) return respond(plain(400, "bad request"), true);
  request_.body = std::move(parser_->get().body());
  handle();
}

// Runs a route's handler; an exception is logged and answers false.
template <class F>
bool Session::run_handler(F&& run) {
  try {
    run();
    return true;
  } catch (const std::exception& e) {
    util::log::errorf("http", "{} {} failed: {}", util::log::outside(request_.method),
                      util::log::outside(request_.path), e.what());
  } catch (...) {
    util::log::errorf("http", "{} {} failed: unknown exception",
                      util::log::outside(request_.method), util::log::outside(request_.path));
  }
  return false;
}

void Session::handle() {
  set_waiting(false);
  if (waiting_since_.load() == kLeaving) return close(false);  // closed to make room meanwhile
  reading_ = false;
  if (route_->deferred) return handle_deferred();
  ServerResponse response;
  if (!run_handler([&] { response = route_->handler(request_); }))
    response = plain(500, "internal error");
  respond(std::move(response), false);
}

// The answer may come from any thread: it is written on this connection's strand. Until then the
// connection is busy, so a stop waits for the answer as it waits for a handler that runs. After a
// throw the responder answers 500, unless the handler answered or kept a copy that will.
void Session::handle_deferred() {
  Responder responder([self = shared_from_this()](ServerResponse response) {
    Session* session = self.get();
    asio::post(session->stream_.get_executor(),
               session->guarded([session, response = std::move(response)]() mutable {
                 session->respond(std::move(response), false);
               }));
  });
  run_handler([&] { route_->deferred(request_, responder); });
}

void Session::respond(ServerResponse response, bool close) {
  reading_ = false;  // the answer, a refusal included, is written even during a stop
  reply_ = std::make_shared<http::response<http::string_body>>(
      static_cast<http::status>(response.status), version_);
  for (auto& h : response.headers) reply_->insert(h.name, h.value);
  reply_->body() = std::move(response.body);
  // The core's flag, not only ours: begin_stop() cannot run while a handler holds this strand.
  if (core_->stopping()) stopping_ = true;
  const bool keep = keep_alive_ && !close && !stopping_;
  reply_->keep_alive(keep);
  reply_->prepare_payload();
  stream_.expires_after(core_->options().read_timeout);
  // An unread body makes the connection unusable: after a refusal it is drained and closed.
  http::async_write(stream_, *reply_,
                    guarded([this, keep, close](beast::error_code ec, std::size_t) {
                      reply_.reset();
                      if (ec) return this->close(false);
                      if (!keep) return this->close(close);
                      if (stopping_) return this->close(false);
                      read_header();
                    }));
}

void Session::close(bool drain_first) {
  if (closed_) return;
  beast::error_code ec;
  stream_.socket().shutdown(asio::socket_base::shutdown_send, ec);
  if (drain_first && !ec) {
    stream_.expires_after(std::min(core_->options().read_timeout, std::chrono::milliseconds(1000)));
    return drain();
  }
  closed_ = true;
  grace_.cancel();
  stream_.close();
}

// Reads and drops what the client still sends, so closing does not reset the connection before
// the client has read the answer; bounded by the expiry set in close().
void Session::drain() {
  stream_.async_read_some(asio::buffer(discard_),
                          guarded([this](beast::error_code ec, std::size_t) {
                            if (ec) return close(false);
                            drain();
                          }));
}

}  // namespace zoplin::http::detail
