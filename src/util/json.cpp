// Non-throwing wrappers over nlohmann-json.
#include "util/json.hpp"

namespace zoplin::util::jsonx {

std::optional<json> parse(std::string_view text) {
  json value = json::parse(text, nullptr, /*allow_exceptions=*/false);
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
