// The card batch exchange with the product's web service.
#include "generator/batch.hpp"

#include <chrono>

#include <fmt/format.h>

#include "generator/batch_reader.hpp"
#include "generator/prompts.hpp"

namespace zoplin::generator {
namespace {

json card_schema(db::CardKind kind, const GenParams& params) {
  json properties = {{"front", {{"type", "string"}}}, {"back", {{"type", "string"}}}};
  json required = json::array({"front", "back"});
  // Vocab cards have a front and a back only; other kinds must also name a domain out of
  // params.domain_topics. Each property is also listed as required, which strict schemas ask for.
  if (kind != db::CardKind::vocab) {
    properties["domain"] = {{"type", "string"}, {"enum", params.domain_topics}};
    required.push_back("domain");
  }
  return {{"type", "object"},
          {"properties", std::move(properties)},
          {"required", std::move(required)},
          {"additionalProperties", false}};
}

// {message} of a failed answer: `error`.`message`, else `error` itself, when a string.
std::string error_message(const json& body) {
  // A body that was not JSON arrives here as null and gives an empty text, so the caller's message
  // ends after the status.
  if (!body.is_object()) return {};
  auto error = body.find("error");
  if (error == body.end()) return {};
  if (error->is_string()) return error->get<std::string>();
  if (error->is_object()) {
    auto message = error->find("message");
    if (message != error->end() && message->is_string()) return message->get<std::string>();
  }
  return {};
}

}  // namespace

json request_body(std::string_view model, db::CardKind kind, const GenParams& params, int count,
                  const std::vector<std::string>& avoid, const prompts::PromptSet& set) {
  // The count reaches the model through the prompt only. The schema sets no limit on the array,
  // which is why generate_batch cuts a longer answer.
  auto [system, user] = prompts::build(kind, params, count, avoid, set);
  // The array is wrapped in an object with the single key "cards", since strict output needs an
  // object at the top.
  json schema = {
      {"type", "object"},
      {"properties", {{"cards", {{"type", "array"}, {"items", card_schema(kind, params)}}}}},
      {"required", json::array({"cards"})},
      {"additionalProperties", false}};
  return {{"model", std::string(model)},
          {"max_tokens", kMaxTokens},
          {"messages", json::array({{{"role", "system"}, {"content", std::move(system)}},
                                    {{"role", "user"}, {"content", std::move(user)}}})},
          {"response_format",
           {{"type", "json_schema"},
            {"json_schema",
             {{"name", "card_batch"}, {"strict", true}, {"schema", std::move(schema)}}}}}};
}

Result<std::vector<GenCard>> parse_response(const json& answer) {
  // Stays null when the answer has no usable choice; the checks below then pass it by, and it ends
  // as "no message content in response".
  json choice;
  if (answer.is_object()) {
    auto choices = answer.find("choices");
    if (choices != answer.end() && choices->is_array() && !choices->empty())
      choice = choices->front();
  }
  if (choice.is_object()) {
    // Read before the content: a truncated answer would otherwise surface as a JSON error that
    // hides the real cause.
    auto finish = choice.find("finish_reason");
    if (finish != choice.end() && finish->is_string()) {
      if (*finish == "content_filter") return Err{"generation refused (content_filter)"};
      if (*finish == "length") return Err{"generation truncated (length)"};
    }
  }
  // Points into `choice`, a local copy, so it stays valid until the function returns; `choice`
  // must not change after this is set.
  const json* content = nullptr;
  if (choice.is_object()) {
    auto message = choice.find("message");
    if (message != choice.end() && message->is_object()) {
      auto it = message->find("content");
      if (it != message->end()) content = &*it;
    }
  }
  if (content == nullptr || !content->is_string()) return Err{"no message content in response"};
  auto batch = read_batch(content->get_ref<const std::string&>());
  if (!batch) return Err{"bad structured output: " + batch.error()};
  // An empty batch is an error rather than an empty success, so generate_batch tries again.
  if (batch->cards.empty()) return Err{"empty card batch"};
  return std::move(batch->cards);
}

Result<std::vector<GenCard>> generate_batch(const GenAuth& auth, std::string_view model,
                                            db::CardKind kind, const GenParams& params, int count,
                                            const std::vector<std::string>& avoid) {
  // Loaded on each call; if that fails, the error is returned before any request is made.
  TRY_ASSIGN(ServiceConfig service, ServiceConfig::load());
  return generate_batch(BatchTransport{std::move(service)}, auth, model, kind, params, count,
                        avoid);
}

Result<std::vector<GenCard>> generate_batch(const BatchTransport& transport, const GenAuth& auth,
                                            std::string_view model, db::CardKind kind,
                                            const GenParams& params, int count,
                                            const std::vector<std::string>& avoid) {
  // The request is built once and sent unchanged on every attempt.
  http::Request request = chat_request(transport.service, auth);
  request.body = util::jsonx::dump(request_body(model, kind, params, count, avoid));
  TRY_ASSIGN(http::Client client, http::Client::create(transport.client));
  std::string last;
  for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
    // The wait doubles: 2 seconds before the second attempt, 4 before the third. There is none
    // before the first or after the last.
    if (attempt > 0) transport.sleeper->sleep_for(std::chrono::seconds(1LL << attempt));
    auto response = client.send(request);
    if (!response) {
      // The client's texts already read "network: …".
      last = response.error();
      continue;
    }
    // A body that does not parse becomes null instead of ending the loop, so the status still
    // decides what happens. With a 2xx status parse_response then reports missing content, and the
    // request is repeated.
    json body = util::jsonx::parse(response->body).value_or(json());
    if (response->status >= 200 && response->status <= 299) {
      // A good status with unusable content is retried like a network failure; that includes
      // refused and truncated answers.
      auto cards = parse_response(body);
      if (cards) {
        // A model that answers with more cards than asked for would otherwise have them all
        // stored, and the duplicate test run for each, under the store's lock.
        if (count >= 0 && cards->size() > static_cast<std::size_t>(count))
          cards->resize(static_cast<std::size_t>(count));
        return cards;
      }
      last = cards.error();
      continue;
    }
    std::string text =
        fmt::format("http {}: {}", http::status_text(response->status), error_message(body));
    // Client errors return at once, as repeating the same request would not help; 429 asks for a
    // later try. That one and every other status outside 2xx, such as 503, go on to the next
    // attempt.
    if (response->status >= 400 && response->status <= 499 && response->status != 429)
      return Err{std::move(text)};
    last = std::move(text);
  }
  // Only the last attempt's error is reported; those before it are overwritten.
  return Err{fmt::format("gave up after {} attempts: {}", kMaxAttempts, last)};
}

}  // namespace zoplin::generator
