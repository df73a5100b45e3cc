// Entry rules of RSS and Atom documents and the element text clean-up.
#include "generator/news/parse.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "generator/news/dates.hpp"
#include "support/feed_server.hpp"

namespace zoplin::generator::news {
namespace {

using ::testing::ElementsAre;
using ::testing::Field;

// Turns RSS and Atom text into items and checks titles, links, summaries and dates. parse_feed
// handles whole documents, from fixtures and from short strings that are often incomplete on
// purpose; tag_text handles the clean-up of one element, and norm_url brings addresses into a
// comparable form. The clean-up depends on its order: sections are unwrapped, then tags removed,
// then entities decoded, so escaped markup survives as text.
constexpr std::int64_t k20261215_1030 = 1'797'330'600;  // 2026-12-15T10:30:00Z

TEST(ParseFeed, RssFixtureKeepsOnlyEntriesWithTitleAndWebLink) {
  auto items = parse_feed(test::feed_fixture("rss.xml"));
  ASSERT_EQ(items.size(), 3u);

  // CDATA unwrapped before markup removal; entities decoded after it, "&amp;" first.
  EXPECT_EQ(items[0].title, "Rust & Go");
  EXPECT_EQ(items[0].link, "https://news.example.com/a?x=1&y=2");
  // The angle brackets were entities when tags were removed, so they remain as plain characters.
  EXPECT_EQ(items[0].summary, "Markup <b>escaped</b> and <twice>");
  EXPECT_EQ(items[0].published, k20261215_1030);
  // The parser does not know the category and leaves it empty; fetched items carry one.
  EXPECT_EQ(items[0].category, "");

  EXPECT_EQ(items[1].title, "Plain http, no date");
  // The trailing slash stays, as links are not normalised here.
  EXPECT_EQ(items[1].link, "http://news.example.com/plain/");
  EXPECT_EQ(items[1].summary, "Full text second line");
  EXPECT_EQ(items[1].published, std::nullopt);

  EXPECT_EQ(items[2].title, "Unreadable date");
  EXPECT_EQ(items[2].summary, "");
  // An unreadable date is treated like a missing one and does not cost the entry.
  EXPECT_EQ(items[2].published, std::nullopt);
}

TEST(ParseFeed, AtomFixtureChoosesLinksByRel) {
  auto items = parse_feed(test::feed_fixture("atom.xml"));
  EXPECT_THAT(items, ElementsAre(Field(&FeedItem::link, "https://atom.example.com/B"),
                                 Field(&FeedItem::link, "https://atom.example.com/A"),
                                 Field(&FeedItem::link, "https://atom.example.com/first"),
                                 // Attribute values are XML-escaped; decoded once.
                                 Field(&FeedItem::link, "https://atom.example.com/q?a=1&b=2<")));
  EXPECT_EQ(items[0].summary, "Short & sweet");
  EXPECT_EQ(items[0].published, k20261215_1030);
  EXPECT_EQ(items[1].published, k20261215_1030);  // 12:30 at +02:00
}

TEST(ParseFeed, AtomAndRssCopiesOfOneArticleShareTheLink) {
  const std::string rss =
      "<rss><item><title>T</title><link>https://x.example/p?a=1&amp;b=2</link></item></rss>";
  // The address is element text in RSS and an attribute in Atom, with "&amp;" in both. Both must
  // decode to the same string, or the two copies would count as different articles. The missing
  // </feed> does no harm.
  const std::string atom =
      "<feed><entry><title>T</title><link href=\"https://x.example/p?a=1&amp;b=2\"/></entry>";
  EXPECT_EQ(parse_feed(rss).at(0).link, parse_feed(atom).at(0).link);
}

TEST(ParseFeed, SummaryIsCutOnACharacterBoundary) {
  auto doc = [](const std::string& description) {
    return "<item><title>t</title><link>https://x.example/</link><description>" + description +
           "</description></item>";
  };
  // The limit is 500 bytes, not characters.
  EXPECT_EQ(parse_feed(doc(std::string(600, 'a'))).at(0).summary, std::string(500, 'a'));
  // "é" is two bytes: byte 500 is the second half of the character at 499.
  const std::string split = std::string(499, 'a') + "\xC3\xA9" + "tail";
  // Cutting at 500 would leave half of the "é", so the whole character goes and 499 bytes remain.
  EXPECT_EQ(parse_feed(doc(split)).at(0).summary, std::string(499, 'a'));
  const std::string exact = std::string(498, 'a') + "\xC3\xA9";
  // 498 + 2 is exactly 500, so the "é" fits and is kept.
  EXPECT_EQ(parse_feed(doc(exact + "more")).at(0).summary, exact);
}

TEST(ParseFeed, AnEntryAnywhereMakesTheDocumentAtom) {
  // The items before the first "<entry" are no entries then, and "<item" splits nothing.
  const std::string doc =
      "<item><title>R</title><link>https://r.example/</link></item>"
      "<entry><title>A</title><link href=\"https://a.example/\"/><item>"
      "<summary>s</summary></entry><entry><title>B</title><link href=\"https://b.example/\"/>";
  auto items = parse_feed(doc);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].title, "A");
  // The summary stands after the stray <item> and still belongs to A.
  EXPECT_EQ(items[0].summary, "s");
  // The second entry has no end tag and is read all the same.
  EXPECT_EQ(items[1].link, "https://b.example/");
}

TEST(ParseFeed, NothingUsableGivesNoItems) {
  EXPECT_TRUE(parse_feed("").empty());
  // An error page gives no items, which lets the fetch parse a body without looking at its status.
  EXPECT_TRUE(parse_feed("<html><body>502 Bad Gateway</body></html>").empty());
  EXPECT_TRUE(parse_feed("<item><title>open").empty());
}

struct TagCase {
  const char* block;
  const char* name;
  // nullopt means that the element is missing or never closed, while an empty string means it is
  // there without text.
  std::optional<std::string> want;
};

class TagText : public ::testing::TestWithParam<TagCase> {};

TEST_P(TagText, Cleans) { EXPECT_EQ(tag_text(GetParam().block, GetParam().name), GetParam().want); }

// "a &amp;lt; b" first becomes "a &lt; b" and then "a < b". Named entities outside the known set,
// such as &eacute;, stay as written, but numeric ones are decoded. The first element with the name
// decides, so an empty <title/> hides a later filled one. No-break and other Unicode blanks
// collapse like ordinary ones, after the entities are decoded.
INSTANTIATE_TEST_SUITE_P(
    Cases, TagText,
    ::testing::Values(
        TagCase{"<title>x</title>", "title", "x"}, TagCase{"<a>x</a>", "title", std::nullopt},
        TagCase{"<title>x", "title", std::nullopt},                   // never closed
        TagCase{"<title", "title", std::nullopt},                     // no ">"
        TagCase{"<title></title>", "title", ""},                      // present but empty
        TagCase{"<titles>x</titles><title>y</title>", "title", "y"},  // whole names only
        TagCase{"<title/><title>y</title>", "title", ""},             // empty element
        TagCase{"<title a='>'>x</title >", "title", "x"},
        TagCase{"<title> \n\t a \u00a0  b\u2003c </title>", "title", "a b c"},
        TagCase{"<title><![CDATA[<b>bold</b> &amp; more]]></title>", "title", "bold & more"},
        TagCase{"<title><![CDATA[]]></title>", "title", ""},       // exactly 12 bytes
        TagCase{"<title>a &amp;lt; b</title>", "title", "a < b"},  // decoded twice
        TagCase{"<title>&lt;i&gt;kept&lt;/i&gt;</title>", "title", "<i>kept</i>"},
        TagCase{"<title>q &quot;x&quot; &#39;y&#039; &apos;z&apos;&nbsp;w</title>", "title",
                "q \"x\" 'y' 'z' w"},
        TagCase{"<title>&eacute; &#233;</title>", "title", "&eacute; \u00e9"},
        TagCase{"<title>a > b</title>", "title", "a b"},  // a stray ">" is dropped
        TagCase{"<title>a < b</title>", "title", "a"}));  // an open "<" drops the rest

TEST(NormUrl, TrimsWhiteSpaceAndTrailingSlashesOnly) {
  // The outer blanks have to go first, since they hide the slashes at the end.
  EXPECT_EQ(norm_url("  https://a.example/x//  \n"), "https://a.example/x");
  // Letter case, query and fragment are kept, so addresses that differ in these remain different.
  EXPECT_EQ(norm_url("https://A.example/x?q=1#f"), "https://A.example/x?q=1#f");
  EXPECT_EQ(norm_url("///"), "");
}

}  // namespace
}  // namespace zoplin::generator::news
