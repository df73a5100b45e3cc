// JSON documents of other programs read and written back without altering them beyond the edit:
// every number keeps its source text (1E2 stays 1E2, a 30-digit integer keeps its digits), the
// depth is bounded so no recursive step can exhaust the stack, and the written text is capped.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"
#include "util/result.hpp"

namespace zoplin::util::exact_json {

inline constexpr int kMaxDepth = 64;
// The error text of read() for a document nested deeper than its limit.
inline constexpr std::string_view kTooDeep = "nested deeper than 64 levels";

// A parsed document. Each number that a double would alter (every number with a fraction or an
// exponent, and every integer beyond 64 bits) is held in `value` as a placeholder string naming
// its entry in `numbers`; write() puts the source text back.
struct Document {
  json value;
  std::string marker;  // the placeholders' prefix, found in no string of the source
  std::vector<std::string> numbers;
};

// The document, or the reader's error text (it may quote the input), or kTooDeep for a document
// with more than `max_depth` nested arrays and objects (refused before it is built).
Result<Document> read(std::string_view text, int max_depth = kMaxDepth);

// doc.value as text indented by `indent` blanks (invalid UTF-8 becomes U+FFFD), with the source
// text of every kept number; an error when the text would be longer than `cap` bytes (the
// writing stops there, so a document cannot balloon in memory).
Result<std::string> write(const Document& doc, int indent, std::size_t cap);

}  // namespace zoplin::util::exact_json
