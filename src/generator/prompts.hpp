// The system and user prompts that tell the language model what cards to write, and the domain
// labels shared with deck names.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/card_kind.hpp"
#include "generator/params.hpp"

namespace zoplin::generator::prompts {

// The label of a domain slug; "Software Engineering" for a slug without one.
std::string_view domain_label(std::string_view slug);

// A setting value with its first character upper-cased (same rule as generator::capitalize).
std::string pretty(std::string_view text);

// (system prompt, user prompt) for `count` cards of `kind`; vocab gets the vocabulary prompts,
// concept and news the knowledge prompts. `avoid` lists fronts the user already has.
std::pair<std::string, std::string> build(db::CardKind kind, const GenParams& params, int count,
                                          const std::vector<std::string>& avoid);

}  // namespace zoplin::generator::prompts
