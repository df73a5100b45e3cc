// The single-pass clean-up helpers against simple references, over many generated texts.
#include "generator/news/clean.hpp"

#include <cctype>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "util/unicode.hpp"

namespace zoplin::generator::news {
namespace {

// Numeric references of up to eight digits as their characters, U+FFFD for no character.
std::string decode_numeric(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    if (s.compare(i, 2, "&#") == 0) {
      const bool hex = i + 2 < s.size() && (s[i + 2] == 'x' || s[i + 2] == 'X');
      const std::size_t from = i + (hex ? 3 : 2);
      std::size_t j = from;
      while (j < s.size() && j - from < 8 &&
             (hex ? std::isxdigit(static_cast<unsigned char>(s[j]))
                  : std::isdigit(static_cast<unsigned char>(s[j]))))
        ++j;
      if (j > from && j < s.size() && s[j] == ';') {
        auto v = std::stoul(s.substr(from, j - from), nullptr, hex ? 16 : 10);
        if (v == 0 || (v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF) v = 0xFFFD;
        util::text::append_utf8(out, static_cast<char32_t>(v));
        i = j + 1;
        continue;
      }
    }
    out += s[i++];
  }
  return out;
}

// One replacement pass per entity, in the documented order, numeric references last: the
// behaviour the fast decoder keeps.
std::string decode_by_passes(std::string s) {
  const std::vector<std::pair<std::string, std::string>> entities = {
      {"&amp;", "&"},   {"&lt;", "<"},   {"&gt;", ">"},
      {"&quot;", "\""}, {"&apos;", "'"}, {"&nbsp;", " "}};
  for (const auto& [from, to] : entities) {
    std::string out;
    std::size_t last = 0;
    for (auto pos = s.find(from); pos != std::string::npos; pos = s.find(from, last)) {
      out.append(s, last, pos - last).append(to);
      last = pos + from.size();
    }
    s = out.append(s, last);
  }
  return decode_numeric(s);
}

// Controls other than white space removed: C0 but tab to CR, DEL, C1 but NEL.
std::string drop_controls(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b < ' ' && (b < '\t' || b > '\r')) || b == 0x7F) continue;
    if (b == 0xC2 && i + 1 < s.size()) {
      const auto b1 = static_cast<unsigned char>(s[i + 1]);
      if (b1 >= 0x80 && b1 <= 0x9F && b1 != 0x85) {
        ++i;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

std::string collapse_by_words(std::string_view text) {
  const std::string kept = drop_controls(text);
  const std::string_view s = kept;
  std::string out, word;
  for (std::size_t i = 0; i <= s.size();) {
    const std::size_t n = i < s.size() ? util::text::unicode_space_at(s, i) : 1;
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

// Every "<" opens a tag that the next ">" closes, a byte at a time.
std::string strip_by_bytes(std::string_view s) {
  std::string out;
  bool in_tag = false;
  for (char c : s) {
    if (c == '<' || c == '>') {
      in_tag = c == '<';
    } else if (!in_tag) {
      out += c;
    }
  }
  return out;
}

std::string clean_by_steps(std::string_view s) {
  return collapse_by_words(decode_by_passes(strip_by_bytes(s)));
}

// `count` texts glued from a random number of pieces, between `shortest` and `longest`.
std::vector<std::string> glued_texts(const std::vector<std::string>& pieces, int count,
                                     std::size_t shortest, std::size_t longest, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1), len(shortest, longest);
  std::vector<std::string> texts;
  for (int n = 0; n < count; ++n) {
    std::string t;
    for (std::size_t k = len(rng); k > 0; --k) t += pieces[pick(rng)];
    texts.push_back(std::move(t));
  }
  return texts;
}

// Texts glued from pieces that make and break entities and white space. A control never stands
// between the bytes of a broken character: dropping it would join them.
std::vector<std::string> generated_texts() {
  const std::vector<std::string> pieces = {
      "&",        "amp;",    "&amp;",      "lt;",       "gt;",      "quot;", "#39;",  "#039;",
      "apos;",    "nbsp;",   "#0",         "39;",       ";",        "a",     "b c",   "  ",
      "\t",       "\n",      "\u00a0",     "\u2003",    "\u3000",   "é",     "<",     ">",
      "&l",       "t;",      "&#",         "&amp;amp;", "\xE2\x80", "#x",    "2019;", "#8217",
      "x27;",     "#xD800;", "#0;",        "#160;",     "#1;",      "\x01",  "\x7F",  "\xC2\x9F",
      "\xC2\x85", "#x85;",   "123456789;", "&#x1F600;"};
  return glued_texts(pieces, 20000, 0, 12, 7);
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

// Long texts in which tags split entities and wide white space, so that some of those splits
// fall where the copy of the text between tags stops and the collapse goes on later.
std::vector<std::string> long_texts() {
  const std::vector<std::string> pieces = {"&am",        "p;",
                                           "&l",         "t;",
                                           "&amp;",      "&nbsp;",
                                           "<b>",        "</b>",
                                           "<",          ">",
                                           "\xE2",       "\x80\x83",
                                           "\xC2",       "\xA0",
                                           "\u3000",     "word ",
                                           "words",      " ",
                                           "  ",         "\n",
                                           "é",          std::string(40, 'x'),
                                           "&#x20",      "19;",
                                           "&#822",      "0;",
                                           "&#12345678;"};
  return glued_texts(pieces, 300, 100, 3000, 11);
}

TEST(FeedClean, OnePassCleanEqualsTheStepsOneAfterTheOther) {
  std::string scratch = "left over from an earlier element";
  auto texts = generated_texts();
  const auto more = long_texts();
  texts.insert(texts.end(), more.begin(), more.end());
  for (const auto& text : texts) {
    const auto want = clean_by_steps(text);
    ASSERT_EQ(clean_text(text, std::string_view::npos, scratch), want) << text;
    // With a limit: a prefix of the same text, longer than the limit unless it is all of it.
    for (std::size_t limit : {0, 5, 500}) {
      const auto cut = clean_text(text, limit, scratch);
      ASSERT_TRUE(want.starts_with(cut)) << limit << ' ' << text;
      ASSERT_TRUE(cut.size() > limit || cut == want) << limit << ' ' << text;
    }
  }
}

TEST(FeedClean, EntitiesAndWideSpacesAtTheEnds) {
  std::string scratch;
  EXPECT_EQ(clean_text("a &amp;", std::string_view::npos, scratch), "a &");
  EXPECT_EQ(clean_text("a &amp;lt;", std::string_view::npos, scratch), "a <");
  EXPECT_EQ(clean_text("&nbsp;a&nbsp;", std::string_view::npos, scratch), "a");
  EXPECT_EQ(clean_text("a &am", std::string_view::npos, scratch), "a &am");
  EXPECT_EQ(clean_text("a\xE2\x80", std::string_view::npos, scratch), "a\xE2\x80");
  EXPECT_EQ(clean_text("a\xE2<b>\x80\x83"
                       "b",
                       std::string_view::npos, scratch),
            "a b");
  EXPECT_EQ(clean_text("a&l<i>t;b\u3000", std::string_view::npos, scratch), "a<b");
}

TEST(FeedClean, NumericReferencesAndControls) {
  std::string scratch;
  const auto clean = [&](std::string_view s) {
    return clean_text(s, std::string_view::npos, scratch);
  };
  EXPECT_EQ(clean("Don&#8217;t &#038; won&#x27;t"), "Don\u2019t & won't");
  EXPECT_EQ(clean("&#X1F600;&#0;&#xD800;&#x110000;"), "\U0001F600\uFFFD\uFFFD\uFFFD");
  // Nine digits, no digit or no ";": no reference, left as written.
  EXPECT_EQ(clean("&#123456789; &#x; &#39"), "&#123456789; &#x; &#39");
  EXPECT_EQ(clean("a&#160;b&#x2003;c&#10;d"), "a b c d");  // white space collapses
  EXPECT_EQ(clean("a&#7;b\x01"
                  "c\x7F\u0085d\u009F"
                  "e"),
            "abc de");  // controls go; NEL is a space
  EXPECT_EQ(clean(std::string("nul\0byte", 8)), "nulbyte");
}

TEST(FeedClean, MarkupAndXmlEntities) {
  EXPECT_EQ(strip_markup("a<b>b</b> > c <d"), "ab  c ");
  EXPECT_EQ(decode_xml_entities("a&amp;lt;&lt;&gt;&quot;&apos;&nbsp;&"), "a&lt;<>\"'&nbsp;&");
  EXPECT_EQ(decode_xml_entities("?p=1&#38;q=&#x2F;&amp;#38;"), "?p=1&q=/&#38;");
  EXPECT_EQ(util::text::trim_unicode("\u3000 x\u00a0y \u2029"), "x\u00a0y");
}

}  // namespace
}  // namespace zoplin::generator::news
