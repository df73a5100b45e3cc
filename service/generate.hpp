// POST "/generate": the checked request goes to the upstream through the gate, and only an answer
// whose content satisfies the requested schema comes back. Statuses keep their meaning for the
// program: 400 for a request that can never succeed, 429 and 5xx for what a retry may cure.
#pragma once

#include "http/router.hpp"
#include "service/chat_request.hpp"
#include "service/gate.hpp"
#include "service/upstream.hpp"

namespace zoplin::service {

struct GenerateContext {
  ChatRules rules;
  Upstream* upstream;
  Gate* gate;
};

http::ServerResponse generate(const http::ServerRequest& request, const GenerateContext& context);

// The answer for the upstream's reply to a call (exposed for tests).
http::ServerResponse relay(const UpstreamReply& reply, const UpstreamCall& call);

}  // namespace zoplin::service
