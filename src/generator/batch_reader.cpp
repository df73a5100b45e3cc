// Strict reading of the model's structured output. nlohmann keeps the last of two equal keys
// without a word, so duplicates are caught while parsing, through the parser callback.
#include "generator/batch_reader.hpp"

#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace zoplin::generator {
namespace {

// The Result carries a shape error, the inner optional whether there is text. An optional member
// that is absent or null gives an empty optional. A required one that is null goes on to the type
// check and is reported as "expected a string, found null".
Result<std::optional<std::string>> text_member(const json& card, const char* key, bool required,
                                               std::size_t index) {
  auto it = card.find(key);
  if (it == card.end() || (!required && it->is_null())) {
    if (required) return Err{fmt::format("cards[{}]: missing field `{}`", index, key)};
    return std::optional<std::string>();
  }
  if (!it->is_string())
    return Err{
        fmt::format("cards[{}].{}: expected a string, found {}", index, key, it->type_name())};
  return std::optional<std::string>(it->get<std::string>());
}

// The first fault ends the reading, so a batch is never returned in part. Members other than those
// looked up here are ignored, and an empty array gives an empty batch.
Result<Batch> to_batch(const json& value) {
  if (!value.is_object())
    return Err{fmt::format("expected an object, found {}", value.type_name())};
  auto cards = value.find("cards");
  if (cards == value.end()) return Err{"missing field `cards`"};
  if (!cards->is_array())
    return Err{fmt::format("cards: expected an array, found {}", cards->type_name())};
  Batch batch;
  for (std::size_t i = 0; i < cards->size(); ++i) {
    const json& card = (*cards)[i];
    if (!card.is_object())
      return Err{fmt::format("cards[{}]: expected an object, found {}", i, card.type_name())};
    TRY_ASSIGN(auto front, text_member(card, "front", true, i));
    TRY_ASSIGN(auto back, text_member(card, "back", true, i));
    TRY_ASSIGN(auto domain, text_member(card, "domain", false, i));
    // front and back are dereferenced untested: with required set, text_member returns either an
    // error or a string.
    batch.cards.push_back({std::move(*front), std::move(*back), std::move(domain)});
  }
  return batch;
}

}  // namespace

Result<Batch> read_batch(std::string_view text) {
  // One set of seen keys for each object still open, innermost last, so "front" may recur in the
  // next card but not within one. In {"cards":[{"front":"a","front":"b"}]} the second "front"
  // fails to insert into the inner set and is reported.
  std::vector<std::set<std::string>> open_objects;
  std::string duplicate;
  auto watch = [&](int, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
        open_objects.emplace_back();
        break;
      case json::parse_event_t::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      case json::parse_event_t::key:
        if (!open_objects.empty() &&
            !open_objects.back().insert(parsed.get<std::string>()).second && duplicate.empty())
          duplicate = parsed.get<std::string>();
        break;
      default:
        break;
    }
    // Returning false would drop the parsed element from the result.
    return true;
  };
  json value;
  try {
    value = json::parse(text.begin(), text.end(), watch);
  } catch (const json::exception& e) {
    return Err{e.what()};
  }
  // Tested before the shape, as value no longer shows that a key was repeated.
  if (!duplicate.empty()) return Err{fmt::format("duplicate field `{}`", duplicate)};
  return to_batch(value);
}

}  // namespace zoplin::generator
