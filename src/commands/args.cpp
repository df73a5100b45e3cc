// The argument readers and their error texts.
#include "commands/args.hpp"

#include <fmt/format.h>

#include "util/log.hpp"

namespace zoplin::commands {
namespace {

// The reader's description of a value that does not convert: its type and a short quote.
std::string found(const json& v) {
  // Stands for objects and discarded values; the other cases return early or replace it.
  const char* type = "map";
  switch (v.type()) {
    case json::value_t::null:
      return "invalid type: null";
    case json::value_t::boolean:
      return fmt::format("invalid type: boolean `{}`", v.get<bool>());
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return fmt::format("invalid type: integer `{}`", util::jsonx::dump(v));
    case json::value_t::number_float:
      return fmt::format("invalid type: floating point `{}`", util::jsonx::dump(v));
    case json::value_t::string:
      // The string is dumped first, so its quotes and escapes show in the error, and it is cut
      // with a bound of 64 because a page may send a long one.
      return fmt::format("invalid type: string {}", util::log::outside(util::jsonx::dump(v), 64));
    case json::value_t::array:
      type = "sequence";
      break;
    case json::value_t::binary:
      type = "bytes";
      break;
    case json::value_t::object:
    case json::value_t::discarded:
      break;
  }
  return fmt::format("invalid type: {}", type);
}

}  // namespace

// Reading cardId of card_action when the page sent 5 gives "invalid args `cardId` for command
// `card_action`: invalid type: integer `5`, expected a string".
Err ArgReader::invalid(std::string_view key, std::string_view why) const {
  return Err{fmt::format("invalid args `{}` for command `{}`: {}", key, command_, why)};
}

// The pointer leads into the caller's arguments, which the reader holds by reference, so it is
// good only while they live. A null pointer means an absent optional key; a key sent as JSON null
// gives a real pointer to a null value, so optional readers test for both.
Result<const json*> ArgReader::value(std::string_view key, bool optional) const {
  // Comes before the optional case, so a bytes payload is an error even for a key that may be
  // absent.
  if (args_.is_binary())
    return invalid(key, fmt::format("command {} expected a value for key {} but the IPC call used "
                                    "a bytes payload",
                                    command_, key));
  // Arguments that are not an object hold no keys: required ones are then reported missing,
  // optional ones absent.
  if (args_.is_object()) {
    auto it = args_.find(key);
    if (it != args_.end()) return &*it;
  }
  if (optional) return static_cast<const json*>(nullptr);
  return invalid(key, fmt::format("command {} missing required key {}", command_, key));
}

Result<std::string> ArgReader::text(std::string_view key, std::size_t max_bytes) const {
  TRY_ASSIGN(const json* v, value(key, false));
  if (!v->is_string()) return invalid(key, found(*v) + ", expected a string");
  const auto& s = v->get_ref<const std::string&>();
  // Counts bytes, not characters, and the bound itself passes: with 256, a text of 256 bytes is
  // read and one of 257 fails. The reference above puts the copy off until the size is known to
  // fit.
  if (s.size() > max_bytes)
    return invalid(
        key, fmt::format("invalid length {}, expected at most {} bytes", s.size(), max_bytes));
  return s;
}

Result<bool> ArgReader::boolean(std::string_view key) const {
  TRY_ASSIGN(const json* v, value(key, false));
  if (!v->is_boolean()) return invalid(key, found(*v) + ", expected a boolean");
  return v->get<bool>();
}

Result<double> ArgReader::number(std::string_view key) const {
  TRY_ASSIGN(const json* v, value(key, false));
  // Integers pass too, so a height of 300 reads as 300.0.
  if (!v->is_number()) return invalid(key, found(*v) + ", expected f64");
  return v->get<double>();
}

Result<std::optional<std::uint64_t>> ArgReader::optional_count(std::string_view key) const {
  TRY_ASSIGN(const json* v, value(key, true));
  if (!v || v->is_null()) return std::optional<std::uint64_t>{};
  if (v->is_number_unsigned()) return std::optional<std::uint64_t>{v->get<std::uint64_t>()};
  // Reached by negative numbers and by signed values set in code: a signed 5 is accepted, -1 is
  // refused. A float such as 2.0 falls through to the type error below.
  if (v->is_number_integer()) {
    auto n = v->get<std::int64_t>();
    if (n >= 0) return std::optional<std::uint64_t>{static_cast<std::uint64_t>(n)};
    return invalid(key, fmt::format("invalid value: integer `{}`, expected u64", n));
  }
  return invalid(key, found(*v) + ", expected u64");
}

Result<std::optional<std::string>> ArgReader::optional_text(std::string_view key,
                                                            std::size_t max_bytes) const {
  TRY_ASSIGN(const json* v, value(key, true));
  if (!v || v->is_null()) return std::optional<std::string>{};
  TRY_ASSIGN(std::string s, text(key, max_bytes));
  return std::optional<std::string>{std::move(s)};
}

Result<json> ArgReader::any(std::string_view key, std::size_t max_bytes) const {
  TRY_ASSIGN(const json* v, value(key, false));
  if (v->is_binary()) return invalid(key, found(*v) + ", expected a JSON value");
  // Measures the dumped JSON, so quotes and escapes count: the string ab takes 4 bytes.
  auto size = util::jsonx::dump(*v).size();
  if (size > max_bytes)
    return invalid(key,
                   fmt::format("invalid length {}, expected at most {} bytes", size, max_bytes));
  return *v;
}

}  // namespace zoplin::commands
