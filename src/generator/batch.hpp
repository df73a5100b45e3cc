// One batch of vocabulary or knowledge cards from the product's web service: the request body
// with its strict "card_batch" schema, the attempts and pauses, and the reading of the answer.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/card_kind.hpp"
#include "generator/params.hpp"
#include "generator/prompt_sets.hpp"
#include "generator/service.hpp"
#include "runtime/sleeper.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace zoplin::generator {

inline constexpr int kMaxTokens = 8000;
inline constexpr int kMaxAttempts = 3;
// Cards a refill asks for in one batch; the web service refuses a request for more.
inline constexpr int kBatchCards = 20;

struct GenCard {
  std::string front;
  std::string back;
  std::optional<std::string> domain;  // absent and null both mean none
};

struct Batch {
  std::vector<GenCard> cards;
};

// The chat-completions body; written with util::jsonx::dump its keys come out in ascending byte
// order. The prompts are those of `set` (this build's own by default).
json request_body(std::string_view model, db::CardKind kind, const GenParams& params, int count,
                  const std::vector<std::string>& avoid,
                  const prompts::PromptSet& set = prompts::current());

// The cards of a successful answer body, or the reason it is unusable.
Result<std::vector<GenCard>> parse_response(const json& answer);

// Up to 3 attempts with pauses of 2 and 4 seconds; a 4xx other than 429 ends at once. Blocking:
// runs on the blocking pool with no lock held. The service address comes from ServiceConfig::load.
Result<std::vector<GenCard>> generate_batch(const GenAuth& auth, std::string_view model,
                                            db::CardKind kind, const GenParams& params, int count,
                                            const std::vector<std::string>& avoid);

// Where and how the attempts go: the service, the pauses and the client's limits.
struct BatchTransport {
  ServiceConfig service;
  runtime::Sleeper* sleeper = &runtime::real_sleeper();
  http::ClientOptions client = generation_client_options();
};

// The same over a given transport.
Result<std::vector<GenCard>> generate_batch(const BatchTransport& transport, const GenAuth& auth,
                                            std::string_view model, db::CardKind kind,
                                            const GenParams& params, int count,
                                            const std::vector<std::string>& avoid);

}  // namespace zoplin::generator
