// The decimal readers: what each accepts around the sign, the digits and the range.
#include "util/decimal.hpp"

#include <gtest/gtest.h>

namespace zoplin::util::decimal {
namespace {

// Runs each reader over a table of texts, where an empty optional means the whole text is refused,
// not read up to the first bad character.
TEST(Decimal, UnsignedThirtyTwoBitNumbers) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> value;
  } cases[] = {{"0", 0},           {"+42", 42}, {"4294967295", 4294967295u},
               {"4294967296", {}}, {"", {}},    {"+", {}},
               {"++1", {}},        {"-1", {}},  {"+-1", {}},
               {" 1", {}},         {"1 ", {}},  {"0x10", {}}};
  for (const auto& c : cases) EXPECT_EQ(parse_u32(c.text), c.value) << c.text;
}

// One leading plus is dropped, but "+-4" is refused. The expected values are exact in binary, so
// plain equality is enough.
TEST(Decimal, FloatingPointNumbers) {
  struct Case {
    const char* text;
    std::optional<double> value;
  } cases[] = {{"1.5", 1.5}, {"+4", 4.0}, {"-2", -2.0}, {"1e3", 1000.0},
               {"+-4", {}},  {"+", {}},   {"", {}},     {"5s", {}}};
  for (const auto& c : cases) EXPECT_EQ(parse_double(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace zoplin::util::decimal
