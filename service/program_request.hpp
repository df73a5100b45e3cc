// Recognising the program's own generation requests. A request is relayed only when its two
// messages are exactly what a released program's prompt set makes from parameters inside their
// domains: the service renders the request again with that set from the parameters it reads back
// and compares the messages and the response format byte for byte, so the service cannot be used
// to send the model anything else.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "db/card_kind.hpp"
#include "generator/news/parse.hpp"
#include "generator/params.hpp"
#include "generator/prompt_sets.hpp"
#include "util/json.hpp"

namespace zoplin::service {

inline constexpr const char* kNotZoplin = "not a Zoplin request";

// What a recognised request asks for.
struct ProgramRequest {
  db::CardKind kind = db::CardKind::vocab;
  generator::GenParams params;                   // the card batches' parameters
  int count = 0;                                 // cards asked for
  std::vector<std::string> avoid;                // as the program's avoid clause lists them
  std::vector<generator::news::FeedItem> items;  // the news summaries' articles (title, summary)
};

// What the request `request` (a JSON object whose model is a string) asks for when it is one the
// prompt set `set` makes, or nothing.
std::optional<ProgramRequest> recognise(const json& request,
                                        const generator::prompts::PromptSet& set);

}  // namespace zoplin::service
