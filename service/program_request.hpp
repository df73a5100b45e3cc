// Recognising the program's own generation requests. A request is relayed only when its two
// messages are exactly what the program's prompt templates make from parameters inside their
// domains: the service renders the request again from the parameters it reads back and compares
// the messages and the response format byte for byte, so the service cannot be used to send the
// model anything else.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "db/card_kind.hpp"
#include "generator/news/parse.hpp"
#include "generator/params.hpp"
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

// The program's request `request` is (a JSON object whose model is a string), or nothing.
std::optional<ProgramRequest> recognise(const json& request);

}  // namespace zoplin::service
