// The OpenAI-compatible chat-completions provider behind "/generate": one POST per request with
// the service's key, over a small pool of kept-alive clients.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "http/client.hpp"
#include "service/config.hpp"
#include "util/result.hpp"

namespace zoplin::service {

struct UpstreamReply {
  int status = 0;
  std::string body;
};

class Upstream {
 public:
  virtual ~Upstream() = default;
  // Sends one chat-completions body. A failure is the HTTP client's "network: …" text. Blocking,
  // bounded by the configured time-outs; thread-safe.
  virtual Result<UpstreamReply> complete(const std::string& body) = 0;
};

class HttpUpstream final : public Upstream {
 public:
  explicit HttpUpstream(UpstreamConfig config);
  Result<UpstreamReply> complete(const std::string& body) override;

 private:
  Result<http::Client> take_client();
  void give_back(http::Client client);

  const UpstreamConfig config_;
  std::mutex mutex_;
  std::vector<http::Client> idle_;  // at most config_.concurrency, each reused for its connection
};

}  // namespace zoplin::service
