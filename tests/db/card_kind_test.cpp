// Card kind names: each kind prints as the store spells it and only that exact text parses back.
#include "db/card_kind.hpp"

#include <gtest/gtest.h>

namespace zoplin::db {
namespace {

TEST(CardKindText, EveryKindRoundTripsThroughItsStoredName) {
  const struct {
    CardKind kind;
    std::string_view text;
  } cases[] = {{CardKind::vocab, "vocab"}, {CardKind::domain, "concept"}, {CardKind::news, "news"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(to_text(c.kind), c.text);
    EXPECT_EQ(parse_card_kind(c.text), c.kind);
  }
}

TEST(CardKindText, OnlyTheExactNameParses) {
  const std::string_view texts[] = {"",          "Vocab",  "NEWS",  " news",
                                    "concept\n", "domain", "serve", std::string_view("news\0", 5)};
  for (std::string_view text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_card_kind(text), std::nullopt);
  }
}

}  // namespace
}  // namespace zoplin::db
