// Loopback feeds to today's news cards: fetch, summarise through the fake service, insert, count.
#include <gtest/gtest.h>

#include "generator/news/cards.hpp"
#include "generator/news/fetch.hpp"
#include "generator/news/summary.hpp"
#include "support/fake_service.hpp"
#include "support/feed_server.hpp"
#include "support/test_env.hpp"
#include "util/time.hpp"

namespace zoplin::generator::news {
namespace {

// Two loopback feeds pass through the whole news path in one test: fetch, summary by the fake
// service, insertion into an in-memory database and the day's count. A manual clock fixes both the
// age of entries and the day the cards are filed under, so the outcome does not depend on the date
// of the run. The database must hold the old card before the fetch, because its addresses are
// passed to the fetch as already known.
TEST(NewsPipeline, LoopbackFeedsBecomeTodaysNewsCards) {
  // Weeks after the fixture's dated entries: only its undated ones are fresh.
  util::ManualClock clock(util::SysTime(std::chrono::seconds(1'800'000'000)));
  const auto now = clock.now();
  test::FeedServer feeds;
  // Taken from the manual clock, so the dated entry has an age of zero.
  const std::string date = util::rfc3339_utc(now);
  feeds.serve("/ai",
              "<rss><item><title>Model released</title><link>https://ai.example/1</link>"
              "<description>Weights &amp; code</description><pubDate>" +
                  date +
                  "</pubDate></item><item><title>Old news</title><link>https://ai.example/0"
                  "</link></item></rss>");
  feeds.serve("/tech", test::feed_fixture("atom.xml"));
  FeedTable table = feeds.table("ai_dev", {"/ai"});
  table.push_back(feeds.table("tech", {"/tech"}).front());

  auto conn = test::memory_db();
  // The stored address differs from the link of "Old news" by a trailing slash alone. Its day,
  // 2000-01-01, keeps this card out of the status checked at the end.
  ASSERT_TRUE(insert_news_batch(conn, {{"old", "b", "https://ai.example/0/", "ai_dev"}},
                                "2000-01-01", clock));
  auto items = fetch_feed_items({"ai_dev", "tech"}, existing_news_urls(conn), 5, table, clock);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].title, "Model released");
  EXPECT_EQ(items[1].link, "https://atom.example.com/first");
  EXPECT_EQ(items[1].category, "tech");

  test::FakeService service;
  runtime::ManualSleeper sleeper;
  auto cards = summarize_items(*ServiceConfig::from_url(service.base_url()), GenAuth{"dev"},
                               "model", items, "english", sleeper);
  ASSERT_TRUE(cards) << cards.error();
  auto inserted = insert_news_batch(conn, *cards, local_today(clock), clock);
  ASSERT_TRUE(inserted) << inserted.error();
  EXPECT_EQ(*inserted, 3u);
  EXPECT_EQ(news_status(conn, clock), (NewsStatus{3, 3, false}));
  // The fake service numbers its headlines by article index, so headline 0 must carry the link of
  // items[0].
  EXPECT_EQ(db::read_text(conn, "SELECT source_url FROM cards WHERE front='headline 0'"),
            "https://ai.example/1");
}

}  // namespace
}  // namespace zoplin::generator::news
