// The device's chat-completions request, checked and rebuilt for the upstream: only the program's
// own requests are taken, only the members the program sends are passed on, the model mapped
// through the allow-list and max_tokens capped.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "generator/news/parse.hpp"
#include "generator/prompt_sets.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace zoplin::service {

struct ChatRules {
  const std::map<std::string, std::string>* models;  // allowed name → upstream name
  int max_tokens;
  // The prompt sets of the program versions served, oldest first; the first is that of a request
  // that names none.
  std::span<const generator::prompts::PromptSet> prompt_sets = generator::prompts::released();
};

struct UpstreamCall {
  std::string body;  // the upstream's request as JSON text
  json schema;       // the schema its answer must satisfy
  // For a news summary, the articles asked about: its answer is judged by the program's own rule.
  std::optional<std::vector<generator::news::FeedItem>> news_items;
};

// The call for a request body written with the prompt set tagged `prompts` (none: a program from
// before the tag), or why the request can never succeed (answered 400); a request that is not one
// that set makes, or that names a set not served, is "not a Zoplin request".
Result<UpstreamCall> build_call(const std::string& body, const ChatRules& rules,
                                std::optional<std::string_view> prompts = std::nullopt);

}  // namespace zoplin::service
