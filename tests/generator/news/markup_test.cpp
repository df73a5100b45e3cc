// Tag names, attributes, element bounds and CDATA sections as the feed reader finds them.
#include "generator/news/markup.hpp"

#include <gtest/gtest.h>

namespace zoplin::generator::news {
namespace {

// Checks the low-level scanning functions on short fragments: reading an attribute, matching a tag
// name, finding where a tag or element ends and unwrapping CDATA. They work on views of the raw
// text and follow quotes, comments and sections, so a ">" or an end tag inside one of these is not
// mistaken for markup. Broken input has defined results too, often nullopt or npos.
TEST(FeedMarkup, AttributesInAnyQuoteOrderAndSpacing) {
  struct Case {
    std::string_view tag, name;
    std::optional<std::string_view> want;
  } cases[] = {
      {R"(<link href="a")", "href", "a"},
      {"<link href='a'", "href", "a"},
      {"<link rel='x' href = \n 'a' /", "href", "a"},
      {R"(<link href='it"s')", "href", "it\"s"},
      {"<link href=a rel=b", "rel", "b"},  // unquoted
      {R"(<link xhref="x" href="a")", "href", "a"},
      {R"(<link data-href="x")", "href", std::nullopt},
      {R"(<link title="href='x'")", "href", std::nullopt},  // inside another value
      {R"(<link href="never closed)", "href", "never closed"},
      {"<link checked href='a'", "href", "a"},  // a name without a value
      {"<link href", "href", ""},
      {"<href", "href", std::nullopt},  // the element's name is no attribute
  };
  for (const auto& c : cases) EXPECT_EQ(attribute(c.tag, c.name), c.want) << c.tag;
}

TEST(FeedMarkup, WholeNamesAndTagEnds) {
  // The text starts just after the "<". The name must end there, so "items" and the prefixed
  // "item:x" are other elements.
  EXPECT_TRUE(names("item>", "item"));
  EXPECT_TRUE(names("item rdf:about='x'>", "item"));
  EXPECT_TRUE(names("item/>", "item"));
  EXPECT_TRUE(names("item", "item"));
  EXPECT_FALSE(names("items>", "item"));
  EXPECT_FALSE(names("item:x>", "item"));
  // The ">" at 6 and 12 stand inside quoted values; the one at 14 ends the tag.
  EXPECT_EQ(tag_end("<a b='>' c=\">\">x", 0), 14u);
  EXPECT_EQ(tag_end("<a don't>", 0), 8u);  // a stray quote outside a value
  // This quote follows "=" and opens a value that never closes, so the tag has no end.
  EXPECT_EQ(tag_end("<a b='>", 0), std::string_view::npos);
}

TEST(FeedMarkup, NextTagPassesOverSectionsAndComments) {
  const std::string_view text = "x<![CDATA[<a>]]><!-- <b> --><c><![CDATA[<d>";
  EXPECT_EQ(next_tag(text, 0), text.find("<c>"));
  // The search must not fall back to the <d> inside the open section.
  EXPECT_EQ(next_tag(text, text.find("<c>") + 1), std::string_view::npos);  // unclosed section
}

TEST(FeedMarkup, ElementsEndAtTheirOwnEndTag) {
  // Keeps "no complete element" (nullopt) apart from an element with empty content.
  const auto content = [](std::string_view text, std::string_view name) {
    auto element = element_at(text, 0, name);
    return element ? std::optional<std::string_view>(element->content) : std::nullopt;
  };
  EXPECT_EQ(content("<t>a</t>", "t"), "a");
  EXPECT_EQ(content("<t>a</tt></t\n\t>", "t"), "a</tt>");
  EXPECT_EQ(content("<t><![CDATA[</t>]]></t>", "t"), "<![CDATA[</t>]]>");
  EXPECT_EQ(content("<t><!-- </t> --></t>", "t"), "<!-- </t> -->");
  EXPECT_EQ(content("<t a='/'/>rest</t>", "t"), "");
  // An end tag may hold white space after the name but nothing else.
  EXPECT_EQ(content("<t>a</t x>", "t"), std::nullopt);
  EXPECT_EQ(content("<t>a", "t"), std::nullopt);
  EXPECT_EQ(content("<t a='>a</t>", "t"), std::nullopt);  // the start tag never closes
}

TEST(FeedMarkup, CdataUnwrappedWhereverItStands) {
  std::string buffer;
  // Copies the result at once, because the next call gets the same buffer.
  const auto unwrap = [&](std::string_view s) { return std::string(unwrap_cdata(s, buffer)); };
  EXPECT_EQ(unwrap("plain <b>text</b>"), "plain <b>text</b>");
  EXPECT_EQ(unwrap(" \n<![CDATA[whole]]>\t"), "whole");
  EXPECT_EQ(unwrap("<![CDATA[]]>"), "");
  // The blank after the colon belongs to the text and stays, while blanks around a section that
  // fills the whole element are dropped.
  EXPECT_EQ(unwrap("Link: <![CDATA[Pillow Fight]]>"), "Link: Pillow Fight");
  EXPECT_EQ(unwrap("<![CDATA[a]]>b<![CDATA[c]]>"), "abc");
  EXPECT_EQ(unwrap("a<!-- note -->b"), "ab");
  EXPECT_EQ(unwrap("a<!DOCTYPE x>b"), "a<!DOCTYPE x>b");
  // An unclosed section runs to the end of the text.
  EXPECT_EQ(unwrap("a<![CDATA[open"), "aopen");
}

}  // namespace
}  // namespace zoplin::generator::news
