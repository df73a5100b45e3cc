// The JSON-schema subset checker. Recursion is bounded by kMaxDepth, so neither a hostile schema
// nor a hostile answer can exhaust the stack.
#include "service/schema.hpp"

#include <array>
#include <string_view>

#include <fmt/format.h>

namespace zoplin::service::schema {
namespace {

// Two recursive walks share the same helpers and depth limit. The first goes over a schema alone
// and refuses whatever the second could not enforce. The second goes over a value and its schema
// side by side and reads the keywords without checking their form again, so it needs a schema that
// the first has passed. Both carry the path of the current place in `where` and stop at the first
// failure, which becomes the error text. The root has depth 0, so depth 16 is accepted and 17
// refused.
constexpr int kMaxDepth = 16;
constexpr std::array<std::string_view, 6> kTypes = {"object",  "array",  "string",
                                                    "integer", "number", "boolean"};
constexpr std::array<std::string_view, 11> kKeywords = {
    "type",     "properties", "required", "additionalProperties", "items", "enum", "minItems",
    "maxItems", "minimum",    "maximum",  "description"};

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& list, std::string_view word) {
  for (auto w : list)
    if (w == word) return true;
  return false;
}

// The root's path is the empty string, shown as "/"; deeper paths already begin with a slash.
Err at(const std::string& where, std::string_view why) {
  return Err{fmt::format("at {}: {}", where.empty() ? "/" : where, why)};
}

// A float such as 2.0 is no count. The second test admits a non-negative integer that is held as
// signed.
bool is_count(const json& v) { return v.is_number_unsigned() || (v.is_number_integer() && v >= 0); }

Result<void> supported(const json& schema, const std::string& where, int depth) {
  if (depth > kMaxDepth) return at(where, "schema nested too deeply");
  if (!schema.is_object()) return at(where, "a schema must be an object");
  for (const auto& [key, value] : schema.items()) {
    // An unknown keyword is an error rather than ignored: check never looks at it, so that
    // constraint would go unenforced without notice.
    if (!one_of(kKeywords, key)) return at(where, fmt::format("unsupported keyword {:?}", key));
  }
  auto type = schema.find("type");
  // The type is mandatory and a single name: a list such as ["string", "null"] fails here.
  if (type == schema.end() || !type->is_string() || !one_of(kTypes, type->get<std::string>()))
    return at(where, "\"type\" must be one of the supported types");
  if (auto p = schema.find("properties"); p != schema.end()) {
    if (!p->is_object()) return at(where, "\"properties\" must be an object");
    // These paths follow the schema (/properties/cards/items), while those of check follow the
    // value (/cards/3).
    for (const auto& [name, sub] : p->items())
      TRY(supported(sub, where + "/properties/" + name, depth + 1));
  }
  if (auto r = schema.find("required"); r != schema.end()) {
    if (!r->is_array()) return at(where, "\"required\" must be an array");
    for (const auto& name : *r)
      if (!name.is_string()) return at(where, "\"required\" must list names");
  }
  if (auto a = schema.find("additionalProperties"); a != schema.end() && !a->is_boolean())
    return at(where, "\"additionalProperties\" must be a boolean");
  if (auto i = schema.find("items"); i != schema.end())
    TRY(supported(*i, where + "/items", depth + 1));
  if (auto e = schema.find("enum"); e != schema.end() && !e->is_array())
    return at(where, "\"enum\" must be an array");
  for (const char* bound : {"minItems", "maxItems"})
    if (auto b = schema.find(bound); b != schema.end() && !is_count(*b))
      return at(where, fmt::format("{:?} must be a count", bound));
  for (const char* bound : {"minimum", "maximum"})
    if (auto b = schema.find(bound); b != schema.end() && !b->is_number())
      return at(where, fmt::format("{:?} must be a number", bound));
  return ok();
}

bool has_type(const json& value, std::string_view type) {
  if (type == "object") return value.is_object();
  if (type == "array") return value.is_array();
  if (type == "string") return value.is_string();
  // 3.0 is a float to the parser; the program reads integers strictly, so it is refused here too.
  if (type == "integer") return value.is_number_integer();
  if (type == "number") return value.is_number();
  // Only "boolean" is left once the schema has passed supported, which admits no name outside
  // kTypes.
  return value.is_boolean();
}

// The recursion follows the schema: a part of the value that no sub-schema describes is accepted
// unread. The type is tested first, so the later steps compare only values of the declared kind.
Result<void> check(const json& schema, const json& value, const std::string& where, int depth) {
  if (depth > kMaxDepth) return at(where, "value nested too deeply");
  const std::string type = schema.value("type", "");
  if (!has_type(value, type)) return at(where, "expected a value of type " + type);
  if (auto e = schema.find("enum"); e != schema.end()) {
    bool found = false;
    for (const auto& option : *e) found = found || option == value;
    if (!found) return at(where, "not one of the allowed values");
  }
  if (value.is_number()) {
    // Both bounds are inclusive: with a minimum of 1, the value 1 passes and 0 fails.
    if (auto lo = schema.find("minimum"); lo != schema.end() && value < *lo)
      return at(where, "below the minimum");
    if (auto hi = schema.find("maximum"); hi != schema.end() && value > *hi)
      return at(where, "above the maximum");
  }
  if (value.is_array()) {
    if (auto lo = schema.find("minItems"); lo != schema.end() && value.size() < *lo)
      return at(where, "too few items");
    if (auto hi = schema.find("maxItems"); hi != schema.end() && value.size() > *hi)
      return at(where, "too many items");
    if (auto items = schema.find("items"); items != schema.end()) {
      for (std::size_t i = 0; i < value.size(); ++i)
        TRY(check(*items, value[i], fmt::format("{}/{}", where, i), depth + 1));
    }
  }
  if (value.is_object()) {
    static const json kNone = json::object();
    auto p = schema.find("properties");
    // Binds to the schema's own object or to the shared empty one, so the lookups below need no
    // separate case for a schema without "properties".
    const json& properties = p == schema.end() ? kNone : *p;
    if (auto r = schema.find("required"); r != schema.end()) {
      // Only presence counts here: a null member is not missing, but it fails below if
      // "properties" describes it, since no supported type admits null.
      for (const auto& name : *r)
        if (!value.contains(name.get<std::string>()))
          return at(where, fmt::format("missing {:?}", name.get<std::string>()));
    }
    // Left out, the keyword means open: undescribed members pass unless the schema says false.
    const bool closed = schema.value("additionalProperties", true) == false;
    for (const auto& [name, member] : value.items()) {
      auto sub = properties.find(name);
      if (sub == properties.end()) {
        if (closed) return at(where, fmt::format("unexpected member {:?}", name));
        continue;
      }
      TRY(check(*sub, member, where + "/" + name, depth + 1));
    }
  }
  return ok();
}

}  // namespace

Result<void> check_supported(const json& schema) { return supported(schema, "", 0); }

Result<void> validate(const json& schema, const json& value) { return check(schema, value, "", 0); }

}  // namespace zoplin::service::schema
