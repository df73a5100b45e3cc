// Feeds as publishers write them: a fixture for each form that used to lose items or garble text.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "generator/news/charset.hpp"
#include "generator/news/parse.hpp"
#include "support/feed_server.hpp"

namespace zoplin::generator::news {
namespace {

using ::testing::ElementsAre;
using ::testing::Field;

// Feed documents, from fixtures or built in place, go through parse_feed, and the tests compare
// the resulting titles, links, summaries and dates. The helper parse_fixture serves the tests that
// need a whole file, rss_item those that vary a single element. The encoding test puts decode_body
// in front, since the parser there takes the decoded text. This constant is the date shared by the
// RSS 1.0 and dc:date tests.
constexpr std::int64_t kDec15At1030 = 1'797'330'600;  // 2026-12-15T10:30:00Z

// Without a url there is no feed address, so a relative link can resolve only against a base given
// in the document itself.
std::vector<FeedItem> parse_fixture(std::string_view name, std::string_view url = {}) {
  return parse_feed(test::feed_fixture(name), url);
}

TEST(PublisherFeeds, AtomAttributesInEitherQuoteAnyOrderAndSpacedEquals) {
  // ElementsAre checks number and order too, so a lost or an extra entry fails as well as a wrong
  // link.
  EXPECT_THAT(parse_fixture("atom-attributes.xml"),
              ElementsAre(Field(&FeedItem::link, "https://b.example/p"),
                          Field(&FeedItem::link, "https://b.example/second"),
                          Field(&FeedItem::link, "https://b.example/spaced?a=1&b=2"),
                          Field(&FeedItem::link, "https://b.example/gt"),
                          // Relative: against the feed's xml:base, then the entry's own.
                          Field(&FeedItem::link, "https://b.example/blog/2024/05/post.html"),
                          Field(&FeedItem::link, "https://b.example/up.html")));
}

TEST(PublisherFeeds, NumericReferencesAreDecoded) {
  auto items = parse_fixture("numeric-references.xml");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].title, "Don\u2019t & won't");
  EXPECT_EQ(items[0].link, "https://w.example/?p=1&q=2");
  // A reference above the 32-bit range (12345678901) and one without digits (&#x;) stay as written
  // instead of being decoded.
  EXPECT_EQ(items[0].summary,
            "\u201cQuoted\u201d \U0001F600 \uFFFD \uFFFD \uFFFD &#12345678901; &#x;");
  // References that were escaped twice still come out as characters, not as text such as
  // "&#8217;".
  EXPECT_EQ(items[1].title, "Escaped twice: \u2019 and \u2014");
  // A removed control character leaves no space behind, which is why "bell" and "gone" join.
  EXPECT_EQ(items[1].summary, "Space and space, line break, bellgone");
}

TEST(PublisherFeeds, TextAndCdataSectionsAlternate) {
  auto items = parse_fixture("cdata-mixed.xml");
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].title, "Link: Pillow Fight");
  EXPECT_EQ(items[0].summary, "Intro a b end");  // a ">" outside a tag is dropped, as ever
  EXPECT_EQ(items[1].title, "First and second part");
  // Markup inside CDATA is content: it neither ends the summary nor starts an entry.
  EXPECT_EQ(items[1].summary, "Code: fake after");
  EXPECT_EQ(items[2].title, "Comments are no markup");
}

TEST(PublisherFeeds, Rss1ChannelItemsListIsNoItem) {
  auto items = parse_fixture("rss1.xml");
  // A third element would mean that the channel's own list had been read as an item.
  ASSERT_THAT(items, ElementsAre(Field(&FeedItem::title, "One"), Field(&FeedItem::title, "Two")));
  // dc:date is the only date RSS 1.0 carries.
  EXPECT_EQ(items[0].published, kDec15At1030);
  EXPECT_EQ(items[1].published, kDec15At1030);
  EXPECT_EQ(items[1].summary, "Second");
}

TEST(PublisherFeeds, DeclaredEncodingIsDecoded) {
  const auto body = test::feed_fixture("latin1.xml");
  // With an empty second argument the charset has to come from the document. The result reports
  // the label as declared, although the bytes are read as windows-1252.
  auto decoded = decode_body(body, "");
  EXPECT_EQ(decoded.charset, "ISO-8859-1");
  auto items = parse_feed(decoded.text);
  ASSERT_EQ(items.size(), 1u);
  // Latin-1 labels read as windows-1252: its dash and quotes in 0x80..0x9F come through.
  EXPECT_EQ(items[0].title, "Caf\u00e9 cr\u00e8me \u2013 \u201cquoted\u201d");
  // The link keeps its é as a character; parsing does not percent-encode it.
  EXPECT_EQ(items[0].link, "https://l.example/caf\u00e9");
  EXPECT_EQ(items[0].summary, "Na\u00efve r\u00e9sum\u00e9");
}

TEST(PublisherFeeds, EndTagsWithWhiteSpaceBeforeTheBracket) {
  auto items = parse_fixture("end-tag-space.xml");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].link, "https://e.example/1");
  EXPECT_EQ(items[0].summary, "Kept");
  EXPECT_EQ(items[1].title, "Spaced title end");
}

// An RSS item made of the given elements.
std::string rss_item(const std::string& inner) {
  return "<rss><channel><item>" + inner + "</item></channel></rss>";
}

TEST(PublisherFeeds, RelativeLinksResolveAgainstTheFeedAddress) {
  const std::string doc = rss_item("<title>T</title><link>/2024/post?id=1</link>");
  EXPECT_TRUE(parse_feed(doc).empty());  // nothing to resolve against
  // The leading slash replaces the whole path of the feed address: /feed/rss gives way to
  // /2024/post, and the query is kept.
  EXPECT_EQ(parse_feed(doc, "https://f.example/feed/rss").at(0).link,
            "https://f.example/2024/post?id=1");
  // An empty link is none, not the feed's own address.
  EXPECT_TRUE(parse_feed(rss_item("<title>T</title><link> </link>"), "https://f.example/").empty());
  // The same rule for Atom, where the empty address sits in an attribute instead of in text.
  EXPECT_TRUE(parse_feed("<feed><entry><title>T</title><link href=''/></entry></feed>",
                         "https://f.example/")
                  .empty());
  // The result must still be a web link.
  EXPECT_TRUE(parse_feed(doc, "ftp://f.example/feed").empty());
  // This link has a scheme of its own, so the https feed address does not turn it into a web link
  // and the item is dropped.
  EXPECT_TRUE(
      parse_feed(rss_item("<title>T</title><link>javascript:alert(1)</link>"), "https://f.example/")
          .empty());
}

TEST(PublisherFeeds, ContentEncodedFeedsTheSummaryOnlyWithoutDescription) {
  const std::string encoded = "<content:encoded><![CDATA[<p>Full</p>]]></content:encoded>";
  EXPECT_EQ(parse_feed(rss_item("<title>T</title><link>https://x.example/</link>" + encoded))
                .at(0)
                .summary,
            "Full");
  // The full content comes after the description here, so a parser that let the later element win
  // would return "Full".
  EXPECT_EQ(parse_feed(rss_item("<title>T</title><link>https://x.example/</link>"
                                "<description>Short</description>" +
                                encoded))
                .at(0)
                .summary,
            "Short");
}

TEST(PublisherFeeds, DcDateOnlyWhenPubDateIsMissing) {
  const std::string head = "<title>T</title><link>https://x.example/</link>";
  const std::string dc = "<dc:date>2026-12-15T10:30:00Z</dc:date>";
  EXPECT_EQ(parse_feed(rss_item(head + dc)).at(0).published, kDec15At1030);
  // The two dates lie an hour apart, so the result tells which one was used: 11:30 is the constant
  // plus 3600 seconds.
  EXPECT_EQ(parse_feed(rss_item(head + "<pubDate>Tue, 15 Dec 2026 11:30:00 GMT</pubDate>" + dc))
                .at(0)
                .published,
            kDec15At1030 + 3600);
}

TEST(PublisherFeeds, TitlesAreCappedAndControlsRemoved) {
  // The é takes bytes 300 and 301, so a cut after 300 bytes would split it. The megabyte behind it
  // shows that a huge title is shortened, not refused.
  const std::string long_title = std::string(299, 'a') + "\u00e9" + std::string(1 << 20, 'b');
  auto item =
      parse_feed(rss_item("<title>" + long_title + "</title><link>https://x.example/</link>"))
          .at(0);
  EXPECT_EQ(item.title, std::string(299, 'a'));  // the cut moves back before the "é"
  std::string with_controls = "<title>a";
  // Appended on its own because a NUL inside a literal would end the string there.
  with_controls += '\0';
  with_controls += "b\x1b[31m</title><link>https://x.example/</link><description>c\x07\x7F d";
  item = parse_feed(rss_item(with_controls + "</description>")).at(0);
  // Just the escape byte goes; the printable "[31m" after it is ordinary text and stays.
  EXPECT_EQ(item.title, "ab[31m");
  EXPECT_EQ(item.summary, "c d");
}

}  // namespace
}  // namespace zoplin::generator::news
