// A fake of the product's web service on the project's HTTP server (127.0.0.1, a free port): it
// records every request and answers "/generate" by the schema name of the request, after playing
// any scripted replies first, and "/launch" with a 204. Answers that break the protocol itself (a
// connection closed without an answer, a lying length) are the loopback test server's job.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "http/server.hpp"
#include "util/json.hpp"

namespace zoplin::test {

struct RecordedRequest {
  std::string method;
  std::string target;
  std::string path;
  http::Headers headers;  // in the order received
  std::string body;       // raw, as sent
};

struct FakeReply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::chrono::milliseconds delay{0};  // before answering
  bool hang = false;                   // never answers; released by stop()

  static FakeReply json(int status, const zoplin::json& body);
  static FakeReply text(int status, std::string body, std::string content_type = "text/html");
  // A 200 whose `choices`[0] carries `content` (as JSON text) and `finish_reason`.
  static FakeReply chat(const zoplin::json& content, std::string finish_reason = "stop");
  // The same with `content` given verbatim, for answers that are not valid JSON.
  static FakeReply chat_text(std::string content, std::string finish_reason = "stop");
  static FakeReply oversized(std::size_t bytes);  // a 200 with a body of that many bytes
  static FakeReply hanging();
};

// Answers one "/generate" request of a schema; `request` is its parsed body.
using SchemaHandler = std::function<FakeReply(const zoplin::json& request)>;

class FakeService {
 public:
  // Binds and serves at once; "card_batch" is answered by deterministic_cards, "news_cards" by
  // news_cards.
  FakeService();
  ~FakeService();
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>", for ServiceConfig or the ZOPLIN_SERVICE_URL variable.
  std::string base_url() const;

  // Replaces (or adds) the answer for requests whose `response_format`.`json_schema`.`name` is
  // `schema`. A request of an unknown schema gets a 400.
  void on_schema(std::string schema, SchemaHandler handler);
  // Replies given to the next requests of any schema, in order, before the handlers answer again.
  void script(std::vector<FakeReply> replies);
  // Cards per "card_batch" answer of the default handler (20 unless changed).
  void set_batch_size(int cards);

  std::vector<RecordedRequest> requests() const;
  // Ends hanging answers and stops serving. Idempotent; the destructor calls it.
  void stop();

  // `cards` cards with fronts "card 1", "card 2", … numbered on across batches; for a schema with
  // a `domain` enumeration each card takes its first entry.
  FakeReply deterministic_cards(const zoplin::json& request, int cards);
  // One card per index the "news_cards" schema allows (0 to its maximum): front "headline {i}",
  // back "summary {i}".
  static FakeReply news_cards(const zoplin::json& request);

 private:
  http::ServerResponse answer(const http::ServerRequest& request);
  http::ServerResponse deliver(const FakeReply& reply);

  boost::asio::io_context ioc_;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
  std::optional<http::Server> server_;
  std::vector<std::thread> threads_;
  std::uint16_t port_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable stop_cv_;
  bool stopping_ = false;
  std::vector<RecordedRequest> requests_;
  std::deque<FakeReply> script_;
  std::map<std::string, SchemaHandler> handlers_;
  int batch_size_ = 20;
  int next_card_ = 1;
};

}  // namespace zoplin::test
