// The TLS front: handshake within a time limit, then two relays (client to server and back) until
// either side ends; a server that closes gets a TLS close notify sent to the client.
#include "service/tls_front.hpp"

#include <array>
#include <condition_variable>
#include <map>
#include <mutex>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <fmt/format.h>

#include "util/log.hpp"

namespace zoplin::service {

namespace asio = boost::asio;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using boost::system::error_code;

// Turns each accepted TLS connection into a Link that decrypts the client's bytes for a loopback
// server and encrypts the answers. TlsFront::start binds the listener and starts the accept loop;
// a Link then does the handshake, the inner connect, the client note and both relays, in that
// order. No list holds the Links: the shared_ptr in each pending handler keeps one alive, and its
// destructor reports to State. The mutex in State guards the link count and the map that client_of
// reads.
constexpr std::chrono::seconds kHandshakeLimit{10};
constexpr std::chrono::seconds kCloseLimit{2};

// inner and port are written before the first accept is posted and only read afterwards, so they
// need no mutex.
struct TlsFront::State : std::enable_shared_from_this<TlsFront::State> {
  State(asio::io_context& ioc, ssl::context context)
      : ioc(ioc), context(std::move(context)), acceptor(asio::make_strand(ioc)) {}
  asio::io_context& ioc;
  ssl::context context;
  tcp::acceptor acceptor;
  tcp::endpoint inner;
  std::uint16_t port = 0;
  std::mutex mutex;
  std::condition_variable idle;
  int links = 0;
  // The client of each relayed connection, by the local port of the front's inner connection.
  std::map<std::uint16_t, std::string> clients;

  void accept();
  void link_ended(std::uint16_t inner_port) {
    std::lock_guard lock(mutex);
    if (inner_port != 0) clients.erase(inner_port);
    if (--links == 0) idle.notify_all();
  }
};

namespace {

class Link : public std::enable_shared_from_this<Link> {
 public:
  Link(std::shared_ptr<TlsFront::State> front, tcp::socket socket)
      : front_(std::move(front)),
        outer_(std::move(socket), front_->context),
        inner_(outer_.get_executor()),
        timer_(outer_.get_executor()) {}
  // Runs once the last handler has let go of its shared_ptr, so wait_idle counts a link until none
  // of its callbacks can run.
  ~Link() { front_->link_ended(inner_port_); }

  void start() {
    // One limit covers both the handshake and the inner connect, since the timer is cancelled only
    // when the connect completes.
    timer_.expires_after(kHandshakeLimit);
    timer_.async_wait([self = shared_from_this()](error_code ec) {
      if (!ec) self->close();
    });
    outer_.async_handshake(ssl::stream_base::server, [self = shared_from_this()](error_code ec) {
      if (ec) return self->close();
      self->inner_.async_connect(self->front_->inner, [self](error_code ec) {
        self->timer_.cancel();
        if (ec) {
          util::log::errorf("service", "tls relay could not reach the server: {}", ec.message());
          return self->close();
        }
        self->note_client();
        self->relay_up();
        self->relay_down();
      });
    });
  }

 private:
  // Before the first byte is relayed, so the server finds the client of every request it reads.
  void note_client() {
    error_code ec;
    auto local = inner_.local_endpoint(ec);
    if (ec) return;
    auto remote = outer_.lowest_layer().remote_endpoint(ec);
    if (ec) return;
    auto address = remote.address();
    // A listener on an IPv6 socket can see IPv4 clients as mapped addresses; unwrapping gives a
    // client the same text either way.
    if (address.is_v6() && address.to_v6().is_v4_mapped())
      address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    inner_port_ = local.port();
    std::lock_guard lock(front_->mutex);
    front_->clients[inner_port_] = address.to_string();
  }

  void relay_up() {
    // The next read starts only after the whole chunk is written, so up_ is not overwritten while
    // in use and a slow server holds the client back. 40,000 bytes need at least three rounds:
    // 16,384, 16,384 and 7,232.
    outer_.async_read_some(asio::buffer(up_),
                           [self = shared_from_this()](error_code ec, std::size_t n) {
                             if (ec) return self->close();
                             asio::async_write(self->inner_, asio::buffer(self->up_.data(), n),
                                               [self](error_code ec, std::size_t) {
                                                 if (ec) return self->close();
                                                 self->relay_up();
                                               });
                           });
  }

  void relay_down() {
    inner_.async_read_some(asio::buffer(down_),
                           [self = shared_from_this()](error_code ec, std::size_t n) {
                             // Unlike relay_up, the end of this side leads to finish(): the last
                             // chunk read has already been written to the client, so the close
                             // notify comes after it.
                             if (ec) return self->finish();
                             asio::async_write(self->outer_, asio::buffer(self->down_.data(), n),
                                               [self](error_code ec, std::size_t) {
                                                 if (ec) return self->close();
                                                 self->relay_down();
                                               });
                           });
  }

  // The server closed: tell the client so with a close notify, bounded in time.
  void finish() {
    // After close(), the aborted inner read arrives here and must not start a shutdown on closed
    // sockets.
    if (closed_) return;
    error_code ignored;
    inner_.close(ignored);
    timer_.expires_after(kCloseLimit);
    timer_.async_wait([self = shared_from_this()](error_code ec) {
      if (!ec) self->close();
    });
    // The shutdown also waits for the client's own close notify, which may never come; the timer
    // ends that wait. closed_ is still false here, so close() does its work whichever comes first.
    outer_.async_shutdown([self = shared_from_this()](error_code) { self->close(); });
  }

  void close() {
    // Timer, relays and shutdown can each end up here; the first call wins. Closing the sockets
    // aborts what is pending, and those handlers then drop the references that keep the Link
    // alive.
    if (closed_) return;
    closed_ = true;
    error_code ignored;
    timer_.cancel();
    inner_.close(ignored);
    outer_.lowest_layer().close(ignored);
  }

  // The order matters: outer_ is built from front_->context, and inner_ and timer_ take outer_'s
  // executor, the connection's strand, which is why closed_ and the buffers need no lock.
  std::shared_ptr<TlsFront::State> front_;
  ssl::stream<tcp::socket> outer_;
  tcp::socket inner_;
  asio::steady_timer timer_;
  std::array<char, 16 * 1024> up_{};
  std::array<char, 16 * 1024> down_{};
  std::uint16_t inner_port_ = 0;
  bool closed_ = false;
};

Result<ssl::context> load_context(const TlsFiles& files) {
  ssl::context context(ssl::context::tls_server);
  error_code ec;
  context.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                          ssl::context::no_sslv3 | ssl::context::no_tlsv1 |
                          ssl::context::no_tlsv1_1,
                      ec);
  if (!ec) context.use_certificate_chain_file(files.cert.string(), ec);
  if (ec) return Err{fmt::format("tls certificate {}: {}", files.cert.string(), ec.message())};
  // Loaded after the certificate, so OpenSSL also rejects a key that does not belong to it.
  context.use_private_key_file(files.key.string(), ssl::context::pem, ec);
  if (ec) return Err{fmt::format("tls key {}: {}", files.key.string(), ec.message())};
  return context;
}

}  // namespace

void TlsFront::State::accept() {
  acceptor.async_accept(asio::make_strand(ioc),
                        [self = shared_from_this()](error_code ec, tcp::socket socket) {
                          // After stop() closes the acceptor, a pending accept reports
                          // operation_aborted, while one that had already succeeded is caught by
                          // is_open(). Returning without a new accept ends the loop.
                          if (ec == asio::error::operation_aborted || !self->acceptor.is_open())
                            return;
                          if (!ec) {
                            try {
                              {
                                std::lock_guard lock(self->mutex);
                                ++self->links;
                              }
                              std::make_shared<Link>(self, std::move(socket))->start();
                            } catch (const std::exception& e) {
                              util::log::errorf("service", "tls accept failed: {}", e.what());
                            }
                          }
                          self->accept();
                        });
}

Result<std::unique_ptr<TlsFront>> TlsFront::start(asio::io_context& ioc, const Listen& listen,
                                                  const TlsFiles& files, std::uint16_t inner_port) {
  TRY_ASSIGN(ssl::context context, load_context(files));
  auto state = std::make_shared<State>(ioc, std::move(context));
  error_code ec;
  auto address = asio::ip::make_address(listen.address, ec);
  if (ec) return Err{"invalid address: " + listen.address};
  tcp::endpoint endpoint(address, listen.port);
  state->acceptor.open(endpoint.protocol(), ec);
  if (!ec) state->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) state->acceptor.bind(endpoint, ec);
  if (!ec) state->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  // Asked of the socket, because a configured port of 0 lets the system pick one.
  if (!ec) state->port = state->acceptor.local_endpoint(ec).port();
  if (ec) return Err{ec.message()};
  state->inner = tcp::endpoint(asio::ip::make_address("127.0.0.1"), inner_port);
  asio::post(state->acceptor.get_executor(), [state] { state->accept(); });
  return std::unique_ptr<TlsFront>(new TlsFront(state));
}

TlsFront::~TlsFront() { stop(); }

std::uint16_t TlsFront::port() const { return state_->port; }

void TlsFront::stop() {
  // Posted because the acceptor is used only on its strand once accepting has begun; the copied
  // state_ lets this run after the TlsFront is gone. The acceptor may still be open when stop()
  // returns.
  asio::post(state_->acceptor.get_executor(), [state = state_] {
    error_code ignored;
    state->acceptor.close(ignored);
  });
}

std::optional<std::string> TlsFront::client_of(std::uint16_t inner_port) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->clients.find(inner_port);
  if (it == state_->clients.end()) return std::nullopt;
  return it->second;
}

bool TlsFront::wait_idle(std::chrono::milliseconds limit) {
  std::unique_lock lock(state_->mutex);
  // Links end on the io_context's threads, so blocking its only thread here while links remain
  // would use up the whole limit.
  return state_->idle.wait_for(lock, limit, [&] { return state_->links == 0; });
}

}  // namespace zoplin::service
