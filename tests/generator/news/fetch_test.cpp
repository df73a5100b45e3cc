// The feed fetch against loopback feeds: caps, time-outs, filtering and the round-robin merge.
#include "generator/news/fetch.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/feed_server.hpp"
#include "support/test_env.hpp"
#include "util/time.hpp"

namespace zoplin::generator::news {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

const util::SysTime kNow = util::SysTime(std::chrono::seconds(1'797'330'600));

struct Entry {
  std::string title;
  std::optional<util::SysTime> date = kNow;
  std::string link = "";  // "https://news.example/<title>" unless given
};

std::string rss(const std::vector<Entry>& entries) {
  std::string doc = "<rss><channel><title>F</title>";
  for (const auto& e : entries) {
    doc += "<item><title>" + e.title + "</title><link>" +
           (e.link.empty() ? "https://news.example/" + e.title : e.link) + "</link>";
    if (e.date) doc += "<pubDate>" + util::rfc3339_utc(*e.date) + "</pubDate>";
    doc += "</item>";
  }
  return doc + "</channel></rss>";
}

// A document of exactly `bytes` bytes holding one item "big".
std::string padded_feed(std::size_t bytes) {
  std::string doc = rss({{"big"}});
  doc.insert(doc.size() - std::string("</channel></rss>").size(), bytes - doc.size(), ' ');
  return doc;
}

std::vector<std::string> titles(const std::vector<FeedItem>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.title);
  return out;
}

class FeedFetch : public ::testing::Test {
 protected:
  std::vector<FeedItem> fetch(const std::vector<std::string>& paths,
                              const std::vector<std::string>& existing = {},
                              std::size_t limit = 5) {
    return fetch_feed_items({"tech"}, existing, limit, server_.table("tech", paths), clock_, 2s);
  }
  test::FeedServer server_;
  util::ManualClock clock_{kNow};
  test::LogCapture log_;
};

TEST_F(FeedFetch, BodySizeCap) {
  server_.serve("/at-cap", padded_feed(kFeedBodyCap));
  EXPECT_THAT(titles(fetch({"/at-cap"})), ElementsAre("big"));

  auto declared = test::Reply::text(200, rss({{"declared"}}));
  declared.declared_length = kFeedBodyCap + 1;
  declared.close = true;
  auto chunked = test::Reply::text(200, padded_feed(kFeedBodyCap + 1));
  chunked.chunked = true;
  auto over = test::Reply::text(200, padded_feed(kFeedBodyCap + 1));
  // Within the cap as bytes, over it once the invalid byte becomes U+FFFD.
  std::string grows = padded_feed(kFeedBodyCap - 1);
  grows.back() = '\xFF';
  for (auto& [path, reply] : std::vector<std::pair<std::string, test::Reply>>{
           {"/declared", declared},
           {"/chunked", chunked},
           {"/over", over},
           {"/grows", test::Reply::text(200, grows)}}) {
    server_.serve(path, reply);
    EXPECT_TRUE(fetch({path}).empty()) << path;
  }
}

TEST_F(FeedFetch, FailedFeedsAreSkippedAndTheOthersStillFetched) {
  server_.serve("/hang", test::Reply::hang());
  server_.serve("/drop", test::Reply::drop());
  server_.serve("/ok", rss({{"fine"}}));
  server_.serve("/error", test::Reply::text(503, rss({{"error-page"}})));
  auto table = server_.table("tech", {"/hang", "/drop", "/missing", "/error", "/ok"});
  table[0].urls.push_back("http://127.0.0.1:" + std::to_string(test::closed_port()) + "/");
  auto items = fetch_feed_items({"tech"}, {}, 5, table, clock_, 300ms);
  // An error status is not looked at: its body is parsed like any feed.
  EXPECT_THAT(titles(items), ElementsAre("error-page", "fine"));
  EXPECT_EQ(server_.requested().size(), 5u);
}

TEST_F(FeedFetch, DropsKnownAndStaleItemsAndSaysHowMany) {
  const auto cutoff = kNow - std::chrono::seconds(kStaleAfterSeconds);
  server_.serve("/f", rss({{"edge", cutoff},
                           {"stale", cutoff - 1s},
                           {"undated", std::nullopt},
                           {"known", kNow, "https://news.example/known/"},
                           {"fresh"}}));
  auto items = fetch({"/f"}, {"  https://news.example/known//  "});
  EXPECT_THAT(titles(items), ElementsAre("edge", "undated", "fresh"));
  EXPECT_EQ(items[0].category, "tech");
  EXPECT_TRUE(log_.contains("[zoplin][news] dropped 2 seen-or-stale items (cutoff 172800s)"));
}

TEST_F(FeedFetch, NothingDroppedLogsNothing) {
  server_.serve("/f", rss({{"a"}}));
  EXPECT_EQ(fetch({"/f"}).size(), 1u);
  EXPECT_TRUE(log_.lines().empty());
}

TEST_F(FeedFetch, AtMostEightPerFeedAndTheCutIsNotCountedAsDropped) {
  std::vector<Entry> many = {{"old", kNow - 72h}};
  for (int i = 0; i < 20; ++i) many.push_back({"n" + std::to_string(i)});
  server_.serve("/many", rss(many));
  auto items = fetch({"/many"}, {}, 100);
  EXPECT_THAT(titles(items), ElementsAre("n0", "n1", "n2", "n3", "n4", "n5", "n6", "n7"));
  EXPECT_TRUE(log_.contains("dropped 1 seen-or-stale items"));
}

TEST_F(FeedFetch, MergesRoundRobinTakingEachArticleOnce) {
  server_.serve("/a", rss({{"a1"}, {"a2"}, {"a3"}}));
  server_.serve("/b", rss({{"b1"}}));
  server_.serve("/c", rss({{"c1"}, {"c2"}}));
  EXPECT_THAT(titles(fetch({"/a", "/b", "/c"})), ElementsAre("a1", "b1", "c1", "a2", "c2"));
  EXPECT_THAT(titles(fetch({"/a", "/b", "/c"}, {}, 2)), ElementsAre("a1", "b1"));
  EXPECT_TRUE(fetch({"/a"}, {}, 0).empty());

  // The same article in two feeds comes from the feed visited first in its round.
  server_.serve("/x", rss({{"x1"}, {"x-copy", kNow, "https://news.example/shared/"}}));
  server_.serve("/y", rss({{"y-copy", kNow, "https://news.example/shared"}}));
  EXPECT_THAT(titles(fetch({"/x", "/y"})), ElementsAre("x1", "y-copy"));
}

TEST_F(FeedFetch, DecodesByTheHeaderCharsetAndSaysWhenItIsUnknown) {
  const std::string latin1 = "<rss><item><title>Caf\xe9</title><link>/caf\xe9</link></item></rss>";
  auto reply = [&](std::string content_type) {
    auto r = test::Reply::text(200, latin1);
    r.headers = {{"Content-Type", std::move(content_type)}};
    return r;
  };
  server_.serve("/latin1", reply("application/rss+xml; charset=ISO-8859-1"));
  server_.serve("/unknown", reply("text/xml; charset=x-martian"));
  auto items = fetch({"/latin1", "/unknown"});
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].title, "Caf\u00e9");
  // A relative link is resolved against the feed's own address.
  EXPECT_EQ(items[0].link, server_.url("/caf\u00e9"));
  EXPECT_EQ(items[1].title, "Caf\uFFFD");
  EXPECT_TRUE(log_.contains("[zoplin][news] feed " + server_.url("/unknown") +
                            ": unknown charset \"x-martian\", read as UTF-8"));
  EXPECT_FALSE(log_.contains(server_.url("/latin1")));
}

}  // namespace
}  // namespace zoplin::generator::news
