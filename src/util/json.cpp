// Non-throwing wrappers over nlohmann-json.
#include "util/json.hpp"

namespace zoplin::util::jsonx {

std::optional<json> parse(std::string_view text) {
  json value = json::parse(text, nullptr, /*allow_exceptions=*/false);
  // Bad text comes back from the parser as a discarded value, which is not the same as a parsed
  // null: the text "null" returns an engaged optional that holds null.
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::optional<ordered_json> parse_ordered(std::string_view text) {
  ordered_json value = ordered_json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

Result<json> parse_or_error(std::string_view text) {
  try {
    return json::parse(text);
  } catch (const json::exception& e) {
    return Err{e.what()};
  }
}

namespace {

// The value of a "\uXXXX" escape starting at `at` (the backslash), or -1.
int escape_at(std::string_view text, std::size_t at) {
  // The length is tested first, so an `at` beyond the end, as when a high surrogate closes the
  // text, gives -1 and nothing is read out of range.
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  int value = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const char c = text[i];
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return -1;
    // Most significant digit first: "d83d" goes through 13, 216 and 3459 to 55357, which is
    // 0xD83D.
    value = value * 16 + digit;
  }
  return value;
}

bool high_surrogate(int v) { return v >= 0xD800 && v <= 0xDBFF; }
// The -1 of a failed escape_at lies outside both ranges, so callers may pass it on untested.
bool low_surrogate(int v) { return v >= 0xDC00 && v <= 0xDFFF; }

}  // namespace

std::string mend_lone_surrogates(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!in_string) {
      in_string = c == '"';
      out += c;
      continue;
    }
    if (c == '"') {
      in_string = false;
      out += c;
      continue;
    }
    if (c != '\\' || i + 1 >= text.size()) {
      out += c;
      continue;
    }
    const int unit = escape_at(text, i);
    if (unit < 0) {  // any other escape is copied whole, so its second byte is never a quote
      out.append(text.substr(i, 2));
      ++i;
      continue;
    }
    if (high_surrogate(unit) && low_surrogate(escape_at(text, i + 6))) {
      out.append(text.substr(i, 12));
      i += 11;
    } else if (high_surrogate(unit) || low_surrogate(unit)) {
      // The replacement has the six bytes of the escape it displaces, so the output keeps the
      // input's length and fits the reservation.
      out += "\\ufffd";
      i += 5;
    } else {
      out.append(text.substr(i, 6));
      i += 5;
    }
  }
  return out;
}

Result<json> parse_tolerant_or_error(std::string_view text) {
  // Without a "\\u" escape there is nothing to mend, and the copy is skipped.
  if (text.find("\\u") == std::string_view::npos) return parse_or_error(text);
  return parse_or_error(mend_lone_surrogates(text));
}

bool nested_deeper_than(std::string_view text, int max_depth) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;  // the escaped character, a quote included, stays inside the string
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // With a limit of 1, "[[1]]" returns true at the second bracket; with 2 it passes.
      if (++depth > max_depth) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // The depth stops at zero, so stray closing brackets cannot offset later opening ones. Kinds
      // are not matched; "[}" is left for the parser to reject.
      --depth;
    }
  }
  return false;
}

std::string dump(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string dump(const ordered_json& value) {
  return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

std::optional<std::string> as_string(const json& value) {
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

}  // namespace zoplin::util::jsonx
