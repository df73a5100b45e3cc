// The system and user prompts that tell the language model what cards to write, and the domain
// labels shared with deck names.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/card_kind.hpp"
#include "generator/params.hpp"
#include "generator/prompt_sets.hpp"

namespace zoplin::generator::prompts {

// The label of a domain slug; "Software Engineering" for a slug without one.
std::string_view domain_label(std::string_view slug);
// True for a slug that has a label of its own (one the settings can offer).
bool known_domain(std::string_view slug);
// Every such slug, in the order of their labels.
std::vector<std::string_view> known_domains();

// The avoid clause lists at most this many fronts, each at most this long; a longer front is left
// out rather than cut, so that the web service can bound what a request carries.
inline constexpr std::size_t kAvoidLimit = 60;
inline constexpr std::size_t kAvoidFrontBytes = 500;

// A setting value with its first character upper-cased (same rule as generator::capitalize).
std::string pretty(std::string_view text);

// (system prompt, user prompt) for `count` cards of `kind`; vocab gets the vocabulary prompts,
// concept and news the knowledge prompts. `avoid` lists fronts the user already has (within the
// bounds above). The texts are those of `set`: this build's own unless the web service renders an
// older program's request.
std::pair<std::string, std::string> build(db::CardKind kind, const GenParams& params, int count,
                                          const std::vector<std::string>& avoid,
                                          const PromptSet& set = current());

}  // namespace zoplin::generator::prompts
