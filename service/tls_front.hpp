// TLS served directly: a listener that completes the handshake with the configured certificate and
// key, then relays the plain bytes to the HTTP server on a loopback port, so the server itself
// stays plain. Every step of a connection runs on that connection's strand.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "service/config.hpp"
#include "util/result.hpp"

namespace boost::asio {
class io_context;
}

namespace zoplin::service {

class TlsFront {
 public:
  // Loads the certificate and key and binds at once; relaying starts on the io_context's threads.
  static Result<std::unique_ptr<TlsFront>> start(boost::asio::io_context& ioc, const Listen& listen,
                                                 const TlsFiles& files, std::uint16_t inner_port);
  ~TlsFront();

  std::uint16_t port() const;
  // Stops accepting; relayed connections go on until the server closes them. Thread-safe.
  void stop();
  // The client address of the connection the front relays from this local port (the peer port
  // the server sees), or nothing. Thread-safe.
  std::optional<std::string> client_of(std::uint16_t inner_port) const;
  // Waits at most `limit` for the relayed connections to end; false when some remain.
  bool wait_idle(std::chrono::milliseconds limit);

  struct State;

 private:
  explicit TlsFront(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace zoplin::service
