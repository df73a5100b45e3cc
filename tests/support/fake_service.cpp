// The fake product web service: recording, scripted replies and per-schema answers.
#include "support/fake_service.hpp"

#include <future>
#include <stdexcept>

#include <fmt/format.h>

namespace zoplin::test {

// Answers HTTP requests on a loopback port from several threads. A POST to /generate is recorded,
// then takes the next scripted reply or, when none is left, goes to the handler registered for the
// schema name in its body; deliver then applies any delay or hang. One mutex guards the state
// shared by tests and server threads, and handlers run without it because the built-in ones lock
// it themselves. Stopping wakes waiting answers before the threads are joined.
FakeReply FakeReply::json(int status, const zoplin::json& body) {
  return FakeReply{status, util::jsonx::dump(body)};
}

FakeReply FakeReply::text(int status, std::string body, std::string content_type) {
  FakeReply reply{status, std::move(body)};
  reply.content_type = std::move(content_type);
  return reply;
}

FakeReply FakeReply::chat_text(std::string content, std::string finish_reason) {
  zoplin::json body = {
      {"choices", zoplin::json::array(
                      {{{"finish_reason", std::move(finish_reason)},
                        {"message", {{"role", "assistant"}, {"content", std::move(content)}}}}})}};
  return json(200, body);
}

// The JSON is dumped into the message's content string, so a client has to parse twice: the reply,
// then the content.
FakeReply FakeReply::chat(const zoplin::json& content, std::string finish_reason) {
  return chat_text(util::jsonx::dump(content), std::move(finish_reason));
}

FakeReply FakeReply::oversized(std::size_t bytes) {
  return FakeReply{200, std::string(bytes, ' ')};
}

// The flag makes deliver hold the answer until the service stops.
FakeReply FakeReply::hanging() {
  FakeReply reply;
  reply.hang = true;
  return reply;
}

// The work guard keeps ioc_.run() from returning while no request is pending.
FakeService::FakeService() : work_(boost::asio::make_work_guard(ioc_)) {
  handlers_["card_batch"] = [this](const zoplin::json& request) {
    int cards;
    {
      // The lock ends before deterministic_cards, which takes the same mutex. Reading the size
      // here lets set_batch_size affect later requests.
      std::lock_guard lock(mutex_);
      cards = batch_size_;
    }
    return deterministic_cards(request, cards);
  };
  handlers_["news_cards"] = &FakeService::news_cards;
  // Port 0 lets the system pick a free port, which is read back below for base_url.
  auto server = http::Server::bind(ioc_, "127.0.0.1", 0);
  if (!server) throw std::runtime_error("fake service: " + server.error());
  server_.emplace(std::move(*server));
  port_ = server_->port();
  http::Router router;
  router.post("/generate", [this](const http::ServerRequest& r) { return answer(r); });
  // Launch requests are only recorded; they never use up a scripted reply.
  router.post("/launch", [this](const http::ServerRequest& r) {
    std::lock_guard lock(mutex_);
    requests_.push_back({r.method, r.target, r.path, r.headers, r.body});
    return http::ServerResponse{204, {}, ""};
  });
  server_->serve(std::move(router));
  // Several threads, so hanging or delayed answers (up to three at once) do not hold the others.
  for (int i = 0; i < 4; ++i) threads_.emplace_back([this] { ioc_.run(); });
}

FakeService::~FakeService() { stop(); }

std::string FakeService::base_url() const { return fmt::format("http://127.0.0.1:{}", port_); }

// Registering a name again replaces its handler, including the built-in ones.
void FakeService::on_schema(std::string schema, SchemaHandler handler) {
  std::lock_guard lock(mutex_);
  handlers_[std::move(schema)] = std::move(handler);
}

void FakeService::script(std::vector<FakeReply> replies) {
  std::lock_guard lock(mutex_);
  // New replies queue behind those not yet used.
  for (auto& reply : replies) script_.push_back(std::move(reply));
}

void FakeService::set_batch_size(int cards) {
  std::lock_guard lock(mutex_);
  batch_size_ = cards;
}

// Returns a copy, so the caller can walk it while server threads add more.
std::vector<RecordedRequest> FakeService::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void FakeService::stop() {
  {
    std::lock_guard lock(mutex_);
    // The destructor calls stop again after an explicit stop; returning here keeps the threads
    // from being joined twice.
    if (stopping_) return;
    stopping_ = true;
  }
  stop_cv_.notify_all();
  // The callback shares the promise, so it stays valid even if the callback runs after the
  // five-second wait has given up.
  auto done = std::make_shared<std::promise<void>>();
  auto ended = done->get_future();
  server_->stop([done] { done->set_value(); });
  ended.wait_for(std::chrono::seconds(5));
  work_.reset();
  // Makes run() return even with work left, without which the joins could block.
  ioc_.stop();
  for (auto& t : threads_) t.join();
}

FakeReply FakeService::deterministic_cards(const zoplin::json& request, int cards) {
  const zoplin::json* domains = nullptr;
  try {
    const auto& props = request.at("response_format")
                            .at("json_schema")
                            .at("schema")
                            .at("properties")
                            .at("cards")
                            .at("items")
                            .at("properties");
    // A schema without a domain is accepted; any other missing level throws and is answered with a
    // 400.
    if (props.contains("domain")) domains = &props.at("domain").at("enum");
  } catch (const std::exception&) {
    return FakeReply::json(400, {{"error", {{"message", "bad card_batch schema"}}}});
  }
  zoplin::json list = zoplin::json::array();
  // Held for the whole batch, so its numbers are consecutive. The counter carries on between
  // batches: from 5, three cards are 5, 6 and 7, and the next batch starts at 8, so no front
  // repeats.
  std::lock_guard lock(mutex_);
  for (int i = 0; i < cards; ++i) {
    int n = next_card_++;
    zoplin::json card = {{"front", fmt::format("card {}", n)},
                         {"back", fmt::format("meaning of card {}", n)}};
    if (domains != nullptr && domains->is_array() && !domains->empty())
      card["domain"] = domains->front();
    list.push_back(std::move(card));
  }
  return FakeReply::chat({{"cards", std::move(list)}});
}

FakeReply FakeService::news_cards(const zoplin::json& request) {
  std::uint64_t last = 0;
  try {
    last = request.at("response_format")
               .at("json_schema")
               .at("schema")
               .at("properties")
               .at("cards")
               .at("items")
               .at("properties")
               .at("index")
               .at("maximum");
  } catch (const std::exception&) {
    return FakeReply::json(400, {{"error", {{"message", "bad news_cards schema"}}}});
  }
  zoplin::json list = zoplin::json::array();
  // The maximum is inclusive: 2 gives three cards, with indexes 0, 1 and 2.
  for (std::uint64_t i = 0; i <= last; ++i)
    list.push_back({{"index", i},
                    {"front", fmt::format("headline {}", i)},
                    {"back", fmt::format("summary {}", i)}});
  return FakeReply::chat({{"cards", std::move(list)}});
}

http::ServerResponse FakeService::answer(const http::ServerRequest& request) {
  std::optional<FakeReply> reply;
  SchemaHandler handler;
  // A body that does not parse is still recorded and can still get a scripted reply; only the
  // handler path needs valid JSON.
  auto body = util::jsonx::parse(request.body);
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(
        {request.method, request.target, request.path, request.headers, request.body});
    if (!script_.empty()) {
      // Taken and removed under the lock, so two simultaneous requests cannot get the same reply.
      reply = std::move(script_.front());
      script_.pop_front();
    } else {
      std::string schema;
      try {
        if (body) schema = body->at("response_format").at("json_schema").at("name");
      } catch (const std::exception&) {
        schema.clear();  // not a request of any schema: answered with a 400 below
      }
      // The handler is copied so that it can run after the lock is released, even if on_schema
      // replaces it meanwhile.
      if (auto it = handlers_.find(schema); it != handlers_.end()) handler = it->second;
    }
  }
  if (!reply) {
    if (!handler || !body) {
      reply = FakeReply::json(400, {{"error", {{"message", "unknown schema"}}}});
    } else {
      // A handler that throws must not take down a server thread.
      try {
        reply = handler(*body);
      } catch (const std::exception& e) {
        reply = FakeReply::json(500, {{"error", {{"message", e.what()}}}});
      }
    }
  }
  return deliver(*reply);
}

http::ServerResponse FakeService::deliver(const FakeReply& reply) {
  // Both waits release the mutex while they sleep, so other requests proceed. Stopping cuts a
  // delay short, and the reply is then returned as usual.
  std::unique_lock lock(mutex_);
  if (reply.hang) {
    stop_cv_.wait(lock, [this] { return stopping_; });
  } else if (reply.delay.count() > 0) {
    stop_cv_.wait_for(lock, reply.delay, [this] { return stopping_; });
  }
  return http::ServerResponse{reply.status, {{"content-type", reply.content_type}}, reply.body};
}

}  // namespace zoplin::test
