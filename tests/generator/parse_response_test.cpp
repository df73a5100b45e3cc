// Reading the service's answer into cards: each check in its order and the strict batch reader.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "generator/batch.hpp"

namespace zoplin::test {
namespace {

using ::testing::StartsWith;

// The service's whole answer goes into generator::parse_response, which returns either the cards
// or an error text. This helper wraps a content and a finish reason in the shape the service
// sends, so a case can vary one of them. The failures show the order of the checks: finish reason,
// then message content, then a strict reading of the batch, and last whether it holds a card.
json answer_with(json content, json finish = "stop") {
  // json::array is spelled out because a brace list made of pairs that start with a string becomes
  // an object.
  return {{"choices", json::array({{{"finish_reason", finish},
                                    {"message", {{"content", std::move(content)}}}}})}};
}

TEST(ParseResponse, FailuresInTheirOrder) {
  const std::string two_cards = R"({"cards":[{"front":"a","back":"b"}]})";
  struct Case {
    const char* name;
    json answer;
    std::string error;  // a prefix of the expected text
  };
  // The refused and the truncated answers carry a readable batch, so their errors show that the
  // finish reason is checked before the content. A parsed object holds a key once, so duplicates
  // have to be caught while reading, even in a member nobody uses. Paths count from zero:
  // cards[1].front is the front of the second card.
  const Case cases[] = {
      {"body not JSON", json(), "no message content in response"},
      {"no choices", json::object(), "no message content in response"},
      {"empty choices", {{"choices", json::array()}}, "no message content in response"},
      {"choices not array", {{"choices", {{"message", "x"}}}}, "no message content in response"},
      {"content_filter wins over content", answer_with(two_cards, "content_filter"),
       "generation refused (content_filter)"},
      {"length", answer_with(two_cards, "length"), "generation truncated (length)"},
      {"content a number", answer_with(5), "no message content in response"},
      {"content null", answer_with(nullptr), "no message content in response"},
      {"no message",
       {{"choices", json::array({{{"finish_reason", "stop"}}})}},
       "no message content in response"},
      {"bad JSON", answer_with("{\"cards\": [}"), "bad structured output: [json.exception"},
      {"two values", answer_with(R"({"cards":[]} {"cards":[]})"), "bad structured output: "},
      {"duplicate card key", answer_with(R"({"cards":[{"front":"a","back":"b","front":"c"}]})"),
       "bad structured output: duplicate field `front`"},
      {"duplicate top key", answer_with(R"({"cards":[],"cards":[{"front":"a","back":"b"}]})"),
       "bad structured output: duplicate field `cards`"},
      {"missing back", answer_with(R"({"cards":[{"front":"a"}]})"),
       "bad structured output: cards[0]: missing field `back`"},
      {"front a number",
       answer_with(R"({"cards":[{"front":"a","back":"b"},{"front":1,"back":"b"}]})"),
       "bad structured output: cards[1].front: expected a string, found number"},
      {"domain a number", answer_with(R"({"cards":[{"front":"a","back":"b","domain":2}]})"),
       "bad structured output: cards[0].domain: expected a string"},
      {"no cards key", answer_with(R"({"card":[]})"),
       "bad structured output: missing field `cards`"},
      {"cards not array", answer_with(R"({"cards":{}})"), "bad structured output: cards: expected"},
      {"batch not object", answer_with("[]"), "bad structured output: expected an object"},
      {"card not object", answer_with(R"({"cards":["x"]})"),
       "bad structured output: cards[0]: expected an object"},
      {"duplicate in an unused member",
       answer_with(R"({"cards":[{"front":"a","back":"b"}],"note":{"x":1,"x":2}})"),
       "bad structured output: duplicate field `x`"},
      {"empty batch", answer_with(R"({"cards":[]})"), "empty card batch"},
  };
  for (const auto& c : cases) {
    auto cards = generator::parse_response(c.answer);
    ASSERT_FALSE(cards) << c.name;
    // A prefix is enough, because the rest may be the JSON library's own wording.
    EXPECT_THAT(cards.error(), StartsWith(c.error)) << c.name;
  }
}

TEST(ParseResponse, CardsInOrderWithOptionalDomain) {
  // All of this is accepted: white space around the batch, unknown members, keys in another order
  // and a finish reason that is a number. The "front" inside "note" belongs to another object, so
  // it is no duplicate.
  auto cards = generator::parse_response(answer_with(
      "\n  {\"cards\":[{\"front\":\"a\",\"back\":\"b\",\"domain\":null,\"extra\":1},"
      "{\"front\":\"\",\"back\":\"d\",\"domain\":\"nowhere\"},{\"back\":\"f\",\"front\":\"e\"}],"
      "\"note\":{\"front\":1}}  ",
      42));
  ASSERT_TRUE(cards) << cards.error();
  ASSERT_EQ(cards->size(), 3u);
  EXPECT_EQ((*cards)[0].front, "a");
  EXPECT_EQ((*cards)[0].back, "b");
  // A null domain counts as absent, just like the missing one of the third card.
  EXPECT_EQ((*cards)[0].domain, std::nullopt);
  // An empty front passes; the reader checks that the field is a string, not what it says.
  EXPECT_EQ((*cards)[1].front, "");
  // A domain without a known label is handed on as it came; no lookup happens at this stage.
  EXPECT_EQ((*cards)[1].domain, "nowhere");
  EXPECT_EQ((*cards)[2].front, "e");
  EXPECT_EQ((*cards)[2].domain, std::nullopt);
}

}  // namespace
}  // namespace zoplin::test
