// A scripted HTTP/1.1 server on 127.0.0.1 over plain TCP (or TLS) for tests of network clients:
// each request is answered by a script, which can also hang, drop the connection, lie about the
// body's length or stream it in chunks. One thread per connection; meant for a handful of requests.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "http/types.hpp"

namespace zoplin::test {

struct LoopbackRequest {
  std::string method;
  std::string target;
  http::Headers headers;  // in the order they arrived
  std::string body;       // read by Content-Length
  std::optional<std::string_view> header(std::string_view name) const {
    return http::find_header(headers, name);
  }
};

struct Reply {
  enum class Fault { none, hang, close };

  int status = 200;
  http::Headers headers;
  std::string body;
  bool chunked = false;
  std::size_t chunk_size = 4096;
  std::optional<std::uint64_t> declared_length;  // Content-Length sent instead of body.size()
  bool omit_length = false;        // neither length nor chunks: the body ends with the connection
  std::optional<std::string> raw;  // bytes sent verbatim instead of a built response
  std::chrono::milliseconds delay{0};  // before the first byte of the answer
  Fault fault = Fault::none;
  std::size_t fault_after = 0;  // bytes of the answer sent before the fault strikes
  bool close = false;           // close the connection after answering

  static Reply text(int status, std::string body);
  static Reply json(int status, std::string body);
  static Reply sized(std::size_t bytes);  // a 200 with a body of that many bytes
  static Reply redirect(int status, std::string location);
  static Reply hang();  // reads the request and never answers
  static Reply drop();  // reads the request and closes without answering
};

using Script = std::function<Reply(const LoopbackRequest&)>;

// PEM texts of a certificate and its private key.
struct TlsIdentity {
  std::string cert_pem;
  std::string key_pem;
};
// A fresh self-signed certificate for CN=localhost (also named for 127.0.0.1), valid for a day.
TlsIdentity self_signed_identity();

class LoopbackServer {
 public:
  explicit LoopbackServer(Script script, std::optional<TlsIdentity> tls = std::nullopt);
  // Plain HTTP on a Unix-domain socket at `socket` instead of a port (port() is then 0).
  LoopbackServer(Script script, const std::filesystem::path& socket);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port><path>" ("https://…" with TLS).
  std::string url(std::string_view path = "/") const;
  std::vector<LoopbackRequest> requests() const;
  int connections() const;
  // Ends hanging answers, closes every connection and joins the threads. Idempotent.
  void stop();

 private:
  struct Conn;
  void accept_loop();
  void serve(int fd);
  bool wait_or_stop(std::chrono::milliseconds delay);  // false when stopping
  void hang_until_stop();

  Script script_;
  void* tls_ctx_ = nullptr;  // SSL_CTX*
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable stop_cv_;
  bool stopping_ = false;
  std::vector<int> open_fds_;
  std::vector<LoopbackRequest> requests_;
  int connections_ = 0;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

// A loopback port that nothing listens on: bound, read and closed again.
std::uint16_t closed_port();

}  // namespace zoplin::test
