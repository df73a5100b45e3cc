// Reading and writing back other programs' JSON: numbers as written, depth and size bounds.
#include "util/exact_json.hpp"

#include <gtest/gtest.h>

namespace zoplin::util::exact_json {
namespace {

std::string round_trip(std::string_view text) {
  auto doc = read(text);
  EXPECT_TRUE(doc) << doc.error();
  if (!doc) return "";
  auto out = write(*doc, -1, 1 << 20);
  EXPECT_TRUE(out) << out.error();
  return out ? *out : "";
}

TEST(ExactJson, EveryNumberKeepsItsSourceText) {
  for (const char* text : {"123456789012345678901234567890", "1E2", "1e-0", "-0.0", "0.1", "1.0",
                           "18446744073709551616", "-9223372036854775809", "[1.50,{\"a\":2E+10}]",
                           "{\"k\":\"1E2\",\"n\":1E2}"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(round_trip(text), text);
  }
  // A kept number is a placeholder string while the document is edited.
  auto doc = read(R"({"n": 1E2})");
  ASSERT_TRUE(doc);
  EXPECT_TRUE(doc->value["n"].is_string());
  doc->value["added"] = 7;
  EXPECT_EQ(*write(*doc, 2, 1000), "{\n  \"added\": 7,\n  \"n\": 1E2\n}");
}

TEST(ExactJson, DepthIsBoundedBeforeTheDocumentIsBuilt) {
  const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(read(nested(64)));
  EXPECT_TRUE(read(nested(3), 3));
  for (int depth : {65, 1'000'000}) {
    auto r = read(nested(depth));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), kTooDeep);
  }
  EXPECT_EQ(read(nested(4), 3).error(), kTooDeep);
}

TEST(ExactJson, TheWrittenTextStopsAtTheCap) {
  auto doc = read("[1,2,3]");
  ASSERT_TRUE(doc);
  EXPECT_EQ(*write(*doc, -1, 7), "[1,2,3]");
  auto over = write(*doc, -1, 6);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "the written document would exceed 6 bytes");
  // Indentation can make a small file large: the cap holds for the indented form.
  auto wide = read("[[[[[[[[0,0,0,0,0,0,0,0]]]]]]]]");
  ASSERT_TRUE(wide);
  EXPECT_FALSE(write(*wide, 2, 100));
  // A kept number longer than its placeholder counts with its own length.
  auto digits = read(std::string(200, '9') + ".5");
  ASSERT_TRUE(digits);
  EXPECT_FALSE(write(*digits, -1, 150));
  EXPECT_TRUE(write(*digits, -1, 202));
}

TEST(ExactJson, BadInputGivesTheReadersText) {
  auto r = read("{\"a\": ");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("[json.exception.parse_error.101]", 0), 0u) << r.error();
  EXPECT_FALSE(read("1 2"));
  EXPECT_FALSE(read(""));
  EXPECT_FALSE(read("\"\xff\""));  // invalid UTF-8 is refused, not thrown
}

}  // namespace
}  // namespace zoplin::util::exact_json
