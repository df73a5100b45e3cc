// The feed table and the choice of feeds for a selection of categories.
#include "generator/news/feeds.hpp"

#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zoplin::generator::news {
namespace {

// Checks the built-in FEEDS table and how feeds_for turns a list of category names into feed
// sources. The selection tests flatten the returned sources to their addresses here, so that one
// comparison covers both which feeds were chosen and their order. Small hand-made tables show the
// selection rules apart from the real feeds.
std::vector<std::string> urls_of(const std::vector<FeedSource>& feeds) {
  std::vector<std::string> urls;
  for (const auto& f : feeds) urls.push_back(f.url);
  return urls;
}

TEST(FeedTable, SixCategoriesThirteenDistinctHttpsFeeds) {
  std::vector<std::string> categories;
  std::set<std::string> urls;
  std::size_t count = 0;
  for (const auto& row : FEEDS) {
    categories.push_back(row.category);
    for (const auto& url : row.urls) {
      EXPECT_TRUE(url.starts_with("https://")) << url;
      urls.insert(url);
      ++count;
    }
  }
  EXPECT_THAT(categories,
              ::testing::ElementsAre("ai_dev", "tech", "business", "world", "science", "design"));
  // The count includes repeats and the set does not, so both being 13 proves that no address is
  // listed twice.
  EXPECT_EQ(count, 13u);
  EXPECT_EQ(urls.size(), 13u);
}

TEST(FeedsFor, WalksTheTableInItsOrder) {
  const FeedTable table = {{"a", {"a1", "a2"}}, {"b", {"b1"}}, {"c", {"c1", "c2"}}};
  // The names are asked for as c, a but come back as a, c: the table decides the order, not the
  // caller.
  EXPECT_THAT(urls_of(feeds_for({"c", "a"}, table)),
              ::testing::ElementsAre("a1", "a2", "c1", "c2"));
  // A repeated and an unknown name add nothing.
  EXPECT_THAT(urls_of(feeds_for({"b", "zzz", "b"}, table)), ::testing::ElementsAre("b1"));
  EXPECT_TRUE(feeds_for({"zzz"}, table).empty());
}

TEST(FeedsFor, EmptySelectionMeansAiDevThenTech) {
  auto feeds = feeds_for({});
  ASSERT_EQ(feeds.size(), 5u);
  EXPECT_EQ(feeds[0].category, "ai_dev");
  EXPECT_EQ(feeds[2].category, "ai_dev");
  EXPECT_EQ(feeds[3].category, "tech");
  // Indexes 0 to 2 belong to ai_dev, so index 4 is the second tech feed, urls[1] of the second
  // row.
  EXPECT_EQ(feeds[4].url, FEEDS[1].urls[1]);
  EXPECT_EQ(urls_of(feeds_for({"world", "world"})), FEEDS[3].urls);
}

}  // namespace
}  // namespace zoplin::generator::news
