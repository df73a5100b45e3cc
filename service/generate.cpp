// Forwarding one generation request and checking the upstream's answer.
#include "service/generate.hpp"

#include <fmt/format.h>

#include "generator/news/summary.hpp"
#include "service/answers.hpp"
#include "service/schema.hpp"
#include "util/log.hpp"

namespace zoplin::service {
namespace {

// The upstream's own texts are never passed on: a provider's error can quote part of the key.
http::ServerResponse upstream_failed(const std::string& failure) {
  util::log::errorf("service", "upstream request failed: {}", failure);
  // The kind of failure is told from its wording alone, so these phrases must stay in step with
  // the texts the upstream call returns; whatever matches neither counts as unreachable.
  if (failure.find("timed out") != std::string::npos)
    return error_answer(504, "upstream timed out");
  if (failure.find("too large") != std::string::npos)
    return error_answer(502, "upstream answer too large");
  return error_answer(502, "upstream unreachable");
}

// Here the reason does reach the client, so callers pass a fixed phrase or a validation error
// clipped to 200.
http::ServerResponse bad_answer(const std::string& why) {
  util::log::errorf("service", "upstream answer refused: {}", why);
  return error_answer(502, "upstream answer refused: " + why);
}

http::ServerResponse news_answer(const json* content,
                                 const std::vector<generator::news::FeedItem>& items,
                                 const json& answer) {
  if (content == nullptr || !content->is_string()) return bad_answer("no message content");
  // The cards are built only to see whether the content can be read against the articles that were
  // sent; the program gets the answer itself, not these cards.
  auto cards = generator::news::map_indexed(content->get_ref<const std::string&>(), items);
  if (!cards) return bad_answer(util::log::clip(cards.error(), 200));
  if (cards->empty()) return bad_answer("no news cards produced");
  return http::ServerResponse::json(answer);
}

}  // namespace

http::ServerResponse relay(const UpstreamReply& reply, const UpstreamCall& call) {
  // Must come before the range check, which would turn a 429 into a plain 502 without the
  // 30-second wait.
  if (reply.status == 429) {
    util::log::error("service", "upstream rate limited");
    return retry_answer(429, "upstream busy, try again later", std::chrono::seconds(30));
  }
  if (reply.status < 200 || reply.status > 299) {
    util::log::errorf("service", "upstream answered {}", reply.status);
    return error_answer(502, fmt::format("upstream answered {}", reply.status));
  }
  auto body = util::jsonx::parse(reply.body);
  if (!body || !body->is_object()) return bad_answer("not a JSON object");
  auto choices = body->find("choices");
  if (choices == body->end() || !choices->is_array() || choices->empty() ||
      !choices->front().is_object())
    return bad_answer("no choices");
  const json& choice = choices->front();
  // A missing finish reason counts as "stop", so such an answer still goes through the full
  // content check below.
  const std::string finish =
      util::jsonx::as_string(choice.value("finish_reason", json())).value_or("stop");
  auto message = choice.find("message");
  // Points into body and stays null when there is no message or no content; the checks below rely
  // on that, so body must outlive them.
  const json* content = nullptr;
  if (message != choice.end() && message->is_object()) {
    if (auto it = message->find("content"); it != message->end()) content = &*it;
  }
  // The answer is built anew from a few fields, so nothing else the upstream sent gets through,
  // further choices included. Content is copied, not moved, because it is still read below;
  // anything but a string becomes null.
  json out_message = {{"content", content && content->is_string() ? *content : json()},
                      {"role", "assistant"}};
  json answer = {
      {"choices",
       json::array(
           {{{"finish_reason", finish}, {"index", 0}, {"message", std::move(out_message)}}})},
      {"model", util::jsonx::as_string(body->value("model", json())).value_or("")},
      {"object", "chat.completion"}};
  // A news answer is held to the rule the program reads it by, whatever the finish reason:
  // what the program would refuse is refused here (and retried), what it would only drop passes.
  if (call.news_items) return news_answer(content, *call.news_items, answer);
  // A refused or cut-off answer goes back as it is: the program names the reason itself.
  if (finish == "content_filter" || finish == "length") return http::ServerResponse::json(answer);
  if (content == nullptr || !content->is_string()) return bad_answer("no message content");
  // The content is itself JSON text inside a JSON string, hence a second parse before the schema
  // can be applied.
  auto batch = util::jsonx::parse(content->get_ref<const std::string&>());
  if (!batch) return bad_answer("content is not JSON");
  if (auto valid = schema::validate(call.schema, *batch); !valid)
    return bad_answer(util::log::clip(valid.error(), 200));
  return http::ServerResponse::json(answer);
}

http::ServerResponse generate(const http::ServerRequest& request, const GenerateContext& context) {
  auto call =
      build_call(request.body, context.rules, request.header(generator::prompts::kPromptsHeader));
  if (!call) return error_answer(400, call.error());
  // Taken only after the request has been checked, so a malformed one gets its 400 even when the
  // gate is full. The pass must stay a named local: its destructor frees the place, here once the
  // reply has been relayed.
  auto pass = context.gate->try_enter();
  if (!pass) return retry_answer(503, "service busy, try again later", std::chrono::seconds(5));
  auto reply = context.upstream->complete(call->body);
  if (!reply) return upstream_failed(reply.error());
  return relay(*reply, *call);
}

}  // namespace zoplin::service
