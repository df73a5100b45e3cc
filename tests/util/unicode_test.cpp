// Lossy UTF-8 decoding and prefixes cut on a character boundary.
#include "util/unicode.hpp"

#include <cstdint>

#include <gtest/gtest.h>

namespace zoplin::util::text {
namespace {

TEST(LossyUtf8, ReplacesEachMaximalInvalidSubpart) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string in;
    std::string want;
  } cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"a\xFF"
       "b",
       "a" + r + "b"},
      {"\xE2\x82"
       "a",
       r + "a"},                            // truncated sequence: one replacement
      {"\xE2\x82", r},                      // truncated at the end
      {"\xC0\xAF", r + r},                  // overlong lead bytes are never valid
      {"\xE0\x80\xAF", r + r + r},          // overlong three-byte form
      {"\xED\xA0\x80", r + r + r},          // a surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
      {"\xF0\x9F\x98", r},
      {"\x80\x80", r + r},  // lone continuation bytes
      {std::string("nul\0in", 6), std::string("nul\0in", 6)},
      // Invalid bytes after, inside and at the end of stretches of eight ASCII bytes.
      {"abcdefgh\xFFijklmnop\xC3\xA9qrstuvwx\xE2\x82",
       "abcdefgh" + r + "ijklmnop\xC3\xA9qrstuvwx" + r},
      {"abc\x80"
       "defghijk",
       "abc" + r + "defghijk"},
  };
  for (const auto& c : cases) EXPECT_EQ(lossy_utf8(c.in), c.want) << c.in;
}

TEST(AppendUtf8, EncodesEveryLengthAndReplacesWhatIsNoCharacter) {
  const std::pair<char32_t, std::string> cases[] = {{U'A', "A"},
                                                    {0xE9, "\xC3\xA9"},
                                                    {0x2019, "\xE2\x80\x99"},
                                                    {0x1F600, "\xF0\x9F\x98\x80"},
                                                    {0x10FFFF, "\xF4\x8F\xBF\xBF"},
                                                    {0xD800, "\xEF\xBF\xBD"},
                                                    {0xDFFF, "\xEF\xBF\xBD"},
                                                    {0x110000, "\xEF\xBF\xBD"}};
  for (const auto& [cp, want] : cases) {
    std::string out = "x";
    append_utf8(out, cp);
    EXPECT_EQ(out, "x" + want) << static_cast<unsigned>(cp);
  }
}

TEST(UnicodeWhiteSpace, TrimsBothEndsAndKeepsInvalidBytes) {
  struct Case {
    std::string_view text;
    std::string_view trimmed;
  } cases[] = {{"  a b \n", "a b"},
               {"\xE3\x80\x80x\xC2\xA0", "x"},  // ideographic space, no-break space
               {"\xFFx ", "\xFFx"},
               {" \xE2\x82", "\xE2\x82"},
               {"\t\r\n", ""}};
  for (const auto& c : cases) EXPECT_EQ(trim_unicode(c.text), c.trimmed) << c.text;
}

// The byte matcher against the character data behind the trim, over every scalar value.
TEST(UnicodeWhiteSpace, TheByteMatcherAgreesWithTheCharacterData) {
  int spaces = 0;
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    std::string encoded;
    append_utf8(encoded, cp);
    const bool white = trim_unicode(encoded).empty();
    ASSERT_EQ(unicode_space_at(encoded + "x", 0), white ? encoded.size() : 0)
        << std::hex << static_cast<std::uint32_t>(cp);
    spaces += white;
  }
  EXPECT_EQ(spaces, 25);
  EXPECT_EQ(unicode_space_at("\xE2\x80", 0), 0u);  // cut short
  EXPECT_EQ(unicode_space_at("a\xC2\xA0", 1), 2u);
}

TEST(Utf8Walk, InvalidSequencesCountAsOneCharacter) {
  EXPECT_TRUE(valid_utf8("a\xC3\xA9"));
  EXPECT_FALSE(valid_utf8("a\xC3"));
  EXPECT_EQ(next_char("\xC3\xA9x", 0), 2u);
  EXPECT_EQ(next_char("\xFFx", 0), 1u);
  EXPECT_EQ(capitalize("\xC3\x9F"
                       "a"),
            "SSa");
  EXPECT_EQ(capitalize("\xFF"
                       "a"),
            "\xFF"
            "a");
}

}  // namespace
}  // namespace zoplin::util::text
