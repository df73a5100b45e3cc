// The upstream client: the key goes only into the Authorization header of these requests.
#include "service/upstream.hpp"

namespace zoplin::service {

// Posts a body to the provider with a pooled client: complete() takes one from idle_, or creates
// one, and gives it back after an answer. The mutex covers only the pool, so sends can run side by
// side.
HttpUpstream::HttpUpstream(UpstreamConfig config) : config_(std::move(config)) {}

Result<http::Client> HttpUpstream::take_client() {
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      http::Client client = std::move(idle_.back());
      idle_.pop_back();
      return client;
    }
  }
  http::ClientOptions options;
  options.connect_timeout = config_.connect_timeout;
  options.total_timeout = config_.timeout;
  options.max_body_bytes = config_.max_answer_bytes;
  return http::Client::create(options);
}

void HttpUpstream::give_back(http::Client client) {
  std::lock_guard lock(mutex_);
  // With a concurrency of 4, a fifth idle client is dropped here.
  if (idle_.size() < static_cast<std::size_t>(config_.concurrency))
    idle_.push_back(std::move(client));
}

Result<UpstreamReply> HttpUpstream::complete(const std::string& body) {
  TRY_ASSIGN(http::Client client, take_client());
  http::Request request;
  request.method = "POST";
  request.url = config_.url;
  request.headers = {{"authorization", "Bearer " + config_.api_key},
                     {"content-type", "application/json"},
                     {"x-title", "Zoplin"}};
  request.body = body;
  auto response = client.send(request);
  // A client whose send failed is not given back; an HTTP error status still counts as a reply.
  if (!response) return std::move(response).take_error();
  give_back(std::move(client));
  return UpstreamReply{response->status, std::move(response->body)};
}

}  // namespace zoplin::service
