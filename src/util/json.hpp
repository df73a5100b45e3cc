// JSON on nlohmann-json: `json` (std::map, keys in ascending byte order) for maps and payloads,
// `ordered_json` for records whose field order is part of their contract. Parsing never throws;
// dumping replaces invalid UTF-8 instead of throwing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "util/result.hpp"

namespace zoplin::util {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

namespace jsonx {

// The parsed value, or nothing for text that is not one complete JSON value.
std::optional<json> parse(std::string_view text);
std::optional<ordered_json> parse_ordered(std::string_view text);
// The parsed value, or the reader's error text (it may quote the input: clip it before logging).
Result<json> parse_or_error(std::string_view text);

// As parse_or_error, after every lone UTF-16 surrogate escape inside a string ("\ud83d" without
// its low half, which JavaScript's JSON.stringify writes for a cut emoji) became "\ufffd": one
// broken character does not cost the whole document.
Result<json> parse_tolerant_or_error(std::string_view text);
// The text with each lone surrogate escape replaced so; everything else byte for byte.
std::string mend_lone_surrogates(std::string_view text);

// True when the text opens more than `max_depth` arrays and objects inside one another, found by
// one pass over the raw text (strings skipped) before any parser builds, or recurses into, them.
bool nested_deeper_than(std::string_view text, int max_depth);

// Compact text; invalid UTF-8 in strings becomes U+FFFD.
std::string dump(const json& value);
std::string dump(const ordered_json& value);

// The string held by a JSON value, or nothing for any other type.
std::optional<std::string> as_string(const json& value);

}  // namespace jsonx
}  // namespace zoplin::util

// The vocabulary of every layer, so it is named without a qualifier.
namespace zoplin {
using util::json;
using util::ordered_json;
}  // namespace zoplin
