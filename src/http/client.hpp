// HTTP client over libcurl: one easy handle per client, safe defaults that callers cannot turn off
// (TLS verification, time-outs, a response size cap, http and https only).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/types.hpp"
#include "util/result.hpp"

namespace zoplin::http {

struct ClientOptions {
  // Both always apply; a request never waits without bound.
  std::chrono::milliseconds connect_timeout{10'000};
  std::chrono::milliseconds total_timeout{120'000};
  // Largest response body accepted, counted after decompression.
  std::size_t max_body_bytes = std::size_t{8} * 1024 * 1024;
  // A transfer slower than `low_speed_bytes` per second for `low_speed_time` ends as a time-out
  // (off while the time is zero), so a stalled download is given up long before the total.
  std::chrono::seconds low_speed_time{0};
  long low_speed_bytes = 0;
  // Refuses plain http, also for redirects (update manifests and archives).
  bool https_only = false;
  // A bundle of trusted CA certificates (PEM) used instead of the system's; empty for the system.
  std::string ca_file{};
};

struct Request {
  std::string method = "GET";  // "GET" or "POST"
  std::string url;
  Headers headers;  // sent in this order after the ones curl adds itself
  std::string body;
  // At most 5 redirects, to http or https addresses only.
  bool follow_redirects = false;
  // When set, the body is handed over piece by piece instead of collected (the cap still counts);
  // a sink answering false ends the transfer with "network: writing the body failed".
  std::function<bool(std::string_view)> body_sink{};
  // When set and turned true, the transfer ends soon with "network: cancelled". When not set, a
  // request on a thread of the runtime's blocking pool watches that pool's cancel signal, which
  // shutdown raises first.
  const std::atomic<bool>* cancel = nullptr;
};

struct Response {
  int status = 0;
  Headers headers;  // of the final response only
  std::string body;
};

// Not thread-safe: one client per caller, requests one at a time. Movable.
//
// Failures come back as texts that start with "network: " and name the kind of failure, so
// callers can show them as they are: "network: dns lookup failed: …", "network: connection
// failed: …", "network: connect timed out: …", "network: timed out: …", "network: certificate
// verification failed: …", "network: tls handshake failed: …", "network: response body too
// large", "network: too many redirects", "network: unsupported protocol: …", "network: bad url:
// …", "network: bad header", "network: empty reply from server", "network: connection closed
// before the body was complete", "network: writing the body failed", "network: cancelled", else
// "network: " and curl's own description.
class Client {
 public:
  static Result<Client> create(ClientOptions options = {});
  ~Client();
  Client(Client&&) noexcept;
  Client& operator=(Client&&) noexcept;

  Result<Response> send(const Request& request);
  Result<Response> get(std::string url, Headers headers = {});
  Result<Response> post(std::string url, std::string body, Headers headers = {});

  const ClientOptions& options() const;

 private:
  struct Impl;
  explicit Client(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace zoplin::http
