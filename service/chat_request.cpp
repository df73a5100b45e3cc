// Checking a device's chat-completions request.
#include "service/chat_request.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "service/program_request.hpp"
#include "service/schema.hpp"
#include "util/log.hpp"

namespace zoplin::service {
namespace {

// Turns a device's request body into the upstream call, or into the first reason to refuse it.
// build_call parses the body, checks model and max_tokens, has read_messages and read_format check
// their members, and then lets recognise compare the request with the prompt set chosen by
// prompt_set. The upstream body is assembled from the checked pieces after every check has passed,
// so nothing of a refused request is passed on.
constexpr std::size_t kMaxMessages = 8;

// The served set a request names, the oldest for one that names none, or nothing.
const generator::prompts::PromptSet* prompt_set(std::span<const generator::prompts::PromptSet> sets,
                                                std::optional<std::string_view> tag) {
  // front() on an empty span is undefined, so no sets means no match even for a request without a
  // tag.
  if (sets.empty()) return nullptr;
  if (!tag) return &sets.front();
  for (const auto& set : sets)
    if (set.tag == *tag) return &set;
  // An unknown tag does not fall back to the oldest set; build_call answers it with kNotZoplin.
  return nullptr;
}

Result<json> read_messages(const json& request) {
  auto messages = request.find("messages");
  if (messages == request.end() || !messages->is_array() || messages->empty() ||
      messages->size() > kMaxMessages)
    return Err{fmt::format("messages must be an array of 1 to {} messages", kMaxMessages)};
  json out = json::array();
  for (const auto& m : *messages) {
    if (!m.is_object()) return Err{"a message must be an object"};
    auto role = m.find("role");
    auto content = m.find("content");
    if (role == m.end() || !(*role == "system" || *role == "user"))
      return Err{"a message role must be \"system\" or \"user\""};
    if (content == m.end() || !content->is_string())
      return Err{"a message content must be a string"};
    // Only these two members are copied, so anything else in a message is left out of the result.
    out.push_back({{"content", *content}, {"role", *role}});
  }
  return out;
}

Result<json> read_format(const json& request) {
  auto format = request.find("response_format");
  if (format == request.end() || !format->is_object() ||
      format->value("type", json()) != "json_schema")
    return Err{"response_format must be of type \"json_schema\""};
  auto spec = format->find("json_schema");
  if (spec == format->end() || !spec->is_object()) return Err{"response_format needs json_schema"};
  const std::string name = util::jsonx::as_string(spec->value("name", json())).value_or("");
  if (name != "card_batch" && name != "news_cards")
    return Err{"json_schema.name must be \"card_batch\" or \"news_cards\""};
  auto strict = spec->find("strict");
  if (strict == spec->end() || *strict != true) return Err{"json_schema.strict must be true"};
  auto schema = spec->find("schema");
  if (schema == spec->end()) return Err{"json_schema needs a schema"};
  // An unsupported schema is refused before the call, since the upstream's answer has to be held
  // against it.
  if (auto supported = schema::check_supported(*schema); !supported)
    return Err{"unsupported schema: " + supported.error()};
  return *format;
}

}  // namespace

Result<UpstreamCall> build_call(const std::string& body, const ChatRules& rules,
                                std::optional<std::string_view> prompts) {
  auto request = util::jsonx::parse(body);
  if (!request || !request->is_object()) return Err{"the body must be a JSON object"};
  auto model = request->find("model");
  if (model == request->end() || !model->is_string()) return Err{"model must be a string"};
  auto allowed = rules.models->find(model->get<std::string>());
  if (allowed == rules.models->end())
    return Err{
        fmt::format("model not allowed: {}", util::log::clip(model->get<std::string>(), 80))};
  auto tokens = request->find("max_tokens");
  // Zero, negatives and fractions stop here, which lets the value be read as unsigned further
  // down.
  if (tokens == request->end() || !tokens->is_number_integer() || *tokens <= 0)
    return Err{"max_tokens must be a positive integer"};
  TRY_ASSIGN(json messages, read_messages(*request));
  TRY_ASSIGN(json format, read_format(*request));
  const auto* set = prompt_set(rules.prompt_sets, prompts);
  if (set == nullptr) return Err{kNotZoplin};
  auto program = recognise(*request, *set);
  if (!program) return Err{kNotZoplin};
  // Copied out before format is moved into the upstream body; taken afterwards it would be read
  // from a moved-from value.
  json schema = format["json_schema"]["schema"];
  const auto cap = static_cast<std::uint64_t>(rules.max_tokens);
  // With a cap of 8000, a request for 20000 is sent as 8000 and one for 500 stays 500.
  json upstream = {{"max_tokens", std::min(tokens->get<std::uint64_t>(), cap)},
                   {"messages", std::move(messages)},
                   {"model", allowed->second},
                   {"response_format", std::move(format)}};
  UpstreamCall call{util::jsonx::dump(upstream), std::move(schema), std::nullopt};
  if (program->kind == db::CardKind::news) call.news_items = std::move(program->items);
  return call;
}

}  // namespace zoplin::service
