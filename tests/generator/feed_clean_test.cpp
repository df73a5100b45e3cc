// The single-pass clean-up helpers against simple references, over many generated texts.
#include "generator/feed_clean.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace zoplin::generator::news {
namespace {

// One replacement pass per entity, in the documented order: the behaviour the fast decoder keeps.
std::string decode_by_passes(std::string s) {
  const std::vector<std::pair<std::string, std::string>> entities = {
      {"&amp;", "&"}, {"&lt;", "<"},  {"&gt;", ">"},   {"&quot;", "\""},
      {"&#39;", "'"}, {"&#039;", "'"}, {"&apos;", "'"}, {"&nbsp;", " "}};
  for (const auto& [from, to] : entities) {
    std::string out;
    std::size_t last = 0;
    for (auto pos = s.find(from); pos != std::string::npos; pos = s.find(from, last)) {
      out.append(s, last, pos - last).append(to);
      last = pos + from.size();
    }
    s = out.append(s, last);
  }
  return s;
}

std::string collapse_by_words(std::string_view s) {
  std::string out, word;
  for (std::size_t i = 0; i <= s.size();) {
    const std::size_t n = i < s.size() ? unicode_space_at(s, i) : 1;
    if (n > 0) {
      if (!word.empty()) out += (out.empty() ? "" : " ") + word;
      word.clear();
      i += n;
    } else {
      word += s[i++];
    }
  }
  return out;
}

// Texts glued from pieces that make and break entities and white space.
std::vector<std::string> generated_texts() {
  const std::vector<std::string> pieces = {
      "&",     "amp;", "&amp;", "lt;", "gt;", "quot;", "#39;", "#039;", "apos;", "nbsp;",
      "#0",    "39;",  ";",     "a",   "b c", "  ",    "\t",   "\n",    "\u00a0", "\u2003",
      "\u3000", "é",   "<",     ">",   "&l",  "t;",    "&#",   "&amp;amp;", "\xE2\x80"};
  std::mt19937 rng(7);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1), len(0, 12);
  std::vector<std::string> texts;
  for (int n = 0; n < 20000; ++n) {
    std::string t;
    for (std::size_t k = len(rng); k > 0; --k) t += pieces[pick(rng)];
    texts.push_back(std::move(t));
  }
  return texts;
}

TEST(FeedClean, SinglePassDecodingEqualsOnePassPerEntity) {
  for (const auto& text : generated_texts())
    ASSERT_EQ(decode_entities(text), decode_by_passes(text)) << text;
}

TEST(FeedClean, CollapsedSpansEqualWordsJoinedByBlanks) {
  for (const auto& text : generated_texts()) {
    ASSERT_EQ(collapse_spaces(text), collapse_by_words(text)) << text;
    // With a limit the result is the same text, stopped somewhere past the limit.
    const auto full = collapse_spaces(text);
    const auto cut = collapse_spaces(text, 5);
    ASSERT_TRUE(full.starts_with(cut)) << text;
    ASSERT_TRUE(cut.size() > 5 || cut == full) << text;
  }
}

TEST(FeedClean, MarkupAndXmlEntities) {
  EXPECT_EQ(strip_markup("a<b>b</b> > c <d"), "ab  c ");
  EXPECT_EQ(decode_xml_entities("a&amp;lt;&lt;&gt;&quot;&apos;&nbsp;&"), "a&lt;<>\"'&nbsp;&");
  EXPECT_EQ(trim_unicode("\u3000 x\u00a0y \u2029"), "x\u00a0y");
}

}  // namespace
}  // namespace zoplin::generator::news
