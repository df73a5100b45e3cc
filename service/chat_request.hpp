// The device's chat-completions request, checked and rebuilt for the upstream: only the members
// the program sends are passed on, the model mapped through the allow-list and max_tokens capped.
#pragma once

#include <map>
#include <string>

#include "util/json.hpp"
#include "util/result.hpp"

namespace zoplin::service {

struct ChatRules {
  const std::map<std::string, std::string>* models;  // allowed name → upstream name
  int max_tokens;
};

struct UpstreamCall {
  std::string body;  // the upstream's request as JSON text
  json schema;       // the schema its answer must satisfy
};

// The call for a request body, or why the request can never succeed (answered 400).
Result<UpstreamCall> build_call(const std::string& body, const ChatRules& rules);

}  // namespace zoplin::service
