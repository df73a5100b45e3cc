// The schema subset against the program's own two schemas and the answers a model gives.
#include "service/schema.hpp"

#include <gtest/gtest.h>

#include "generator/batch.hpp"
#include "generator/news/summary.hpp"

namespace zoplin::service::schema {
namespace {

// Exercises the two halves of the schema checker: check_supported decides whether a schema stays
// within the subset, and validate holds a parsed answer to such a schema. Both report a failure as
// text that starts with the path to the offending place, and the tests compare that text exactly.
// The card schema is taken out of a complete request body, so the checker meets what the generator
// really builds rather than a copy kept here.
json card_batch(db::CardKind kind) {
  generator::GenParams params;
  params.domain_topics = {"security", "ai_ml"};
  return generator::request_body("m", kind, params, 5,
                                 {})["response_format"]["json_schema"]["schema"];
}

// A keyword outside the subset added to either generator schema makes this fail.
TEST(ServiceSchema, TheProgramsSchemasAreSupported) {
  EXPECT_TRUE(check_supported(card_batch(db::CardKind::vocab)));
  EXPECT_TRUE(check_supported(card_batch(db::CardKind::domain)));
  EXPECT_TRUE(check_supported(generator::news::summarize_schema(4)));
}

TEST(ServiceSchema, AnswersAreCheckedAgainstTheRequestedSchema) {
  const json knowledge = card_batch(db::CardKind::domain);
  // Three articles allow the indexes 0 to 2, so below 2 passes and 3 is above the maximum.
  const json news = generator::news::summarize_schema(3);
  struct Case {
    const char* name;
    // Rows point at the two schemas above instead of copying them.
    const json* schema;
    const char* answer;
    // Paths run from the root "/" through member names and item positions: /cards/0/domain is the
    // domain of the first card.
    std::string error;  // empty when valid
  } cases[] = {
      {"a valid batch", &knowledge, R"({"cards":[{"front":"f","back":"b","domain":"security"}]})",
       ""},
      {"an empty batch", &knowledge, R"({"cards":[]})", ""},
      {"no cards", &knowledge, R"({})", R"(at /: missing "cards")"},
      {"a member too many", &knowledge, R"({"cards":[],"note":"x"})",
       R"(at /: unexpected member "note")"},
      {"a domain off the list", &knowledge,
       R"({"cards":[{"front":"f","back":"b","domain":"cooking"}]})",
       "at /cards/0/domain: not one of the allowed values"},
      {"a number for a string", &knowledge,
       R"({"cards":[{"front":1,"back":"b","domain":"ai_ml"}]})",
       "at /cards/0/front: expected a value of type string"},
      {"cards not an array", &knowledge, R"({"cards":{}})",
       "at /cards: expected a value of type array"},
      {"a valid news batch", &news, R"({"cards":[{"index":2,"front":"f","back":"b"}]})", ""},
      {"an index past the articles", &news, R"({"cards":[{"index":3,"front":"f","back":"b"}]})",
       "at /cards/0/index: above the maximum"},
      {"a negative index", &news, R"({"cards":[{"index":-1,"front":"f","back":"b"}]})",
       "at /cards/0/index: below the minimum"},
      {"a fractional index", &news, R"({"cards":[{"index":1.0,"front":"f","back":"b"}]})",
       "at /cards/0/index: expected a value of type integer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Parsing keeps 1.0 as a floating-point number, which is why it fails the integer check
    // although its value is whole. The answers must be well-formed JSON, since parse throws on
    // anything else.
    auto valid = validate(*c.schema, json::parse(c.answer));
    // Success is mapped to an empty string, so one comparison covers valid and refused answers
    // alike.
    EXPECT_EQ(valid ? std::string() : valid.error(), c.error);
  }
}

TEST(ServiceSchema, ItemCountsAndTheSubsetsLimits) {
  // Both limits are inclusive: of the lists tried below, none with 0 or 3 items passes, while 2
  // items do.
  const json list = {
      {"type", "array"}, {"items", {{"type", "integer"}}}, {"minItems", 1}, {"maxItems", 2}};
  ASSERT_TRUE(check_supported(list));
  EXPECT_EQ(validate(list, json::array()).error(), "at /: too few items");
  EXPECT_TRUE(validate(list, json::array({1, 2})));
  EXPECT_EQ(validate(list, json::array({1, 2, 3})).error(), "at /: too many items");

  struct Case {
    // A missing "type" and an unknown one such as "null" give the same message.
    json schema;
    std::string error;
  } unsupported[] = {
      {{{"type", "object"}, {"oneOf", json::array()}}, R"(at /: unsupported keyword "oneOf")"},
      {{{"type", "null"}}, R"(at /: "type" must be one of the supported types)"},
      {{{"properties", json::object()}}, R"(at /: "type" must be one of the supported types)"},
      {{{"type", "object"}, {"additionalProperties", {{"type", "string"}}}},
       R"(at /: "additionalProperties" must be a boolean)"},
      {{{"type", "array"}, {"minItems", -1}}, R"(at /: "minItems" must be a count)"},
      {json::array(), "at /: a schema must be an object"},
  };
  for (const auto& c : unsupported) {
    SCOPED_TRACE(c.error);
    auto r = check_supported(c.schema);
    EXPECT_EQ(r ? std::string() : r.error(), c.error);
  }
  // A schema nested past the checker's depth is refused, not followed.
  json deep = {{"type", "string"}};
  // Each pass wraps the schema in one more array, leaving the string 40 levels down. Every level
  // uses supported keywords, so depth alone is the reason for the refusal.
  for (int i = 0; i < 40; ++i) deep = {{"type", "array"}, {"items", deep}};
  EXPECT_FALSE(check_supported(deep));
  json value = json::array();
  // json::array makes the wrapping explicit, so each pass surely adds a level around the previous
  // value.
  for (int i = 0; i < 40; ++i) value = json::array({value});
  const json any_array = {{"type", "array"}};
  EXPECT_TRUE(validate(any_array, value));  // items unchecked: nothing to follow
}

}  // namespace
}  // namespace zoplin::service::schema
