// The feed table: public RSS and Atom feeds that need no account and are stable over years.
#include "generator/news/feeds.hpp"

#include <algorithm>

namespace zoplin::generator::news {

// Built before main: an allocation failure then ends the program before anything has run.
// NOLINTNEXTLINE(cert-err58-cpp)
const FeedTable FEEDS = {
    {"ai_dev",
     {"https://techcrunch.com/category/artificial-intelligence/feed/",
      "https://venturebeat.com/category/ai/feed/", "https://news.ycombinator.com/rss"}},
    {"tech",
     {"https://www.theverge.com/rss/index.xml", "https://feeds.arstechnica.com/arstechnica/index"}},
    {"business",
     {"https://techcrunch.com/feed/", "https://www.cnbc.com/id/100003114/device/rss/rss.html"}},
    {"world",
     {"https://feeds.bbci.co.uk/news/world/rss.xml", "https://feeds.npr.org/1004/rss.xml"}},
    {"science",
     {"https://www.sciencedaily.com/rss/all.xml",
      "https://feeds.arstechnica.com/arstechnica/science"}},
    {"design", {"https://www.smashingmagazine.com/feed/", "https://www.dezeen.com/feed/"}},
};

bool known_category(std::string_view category, const FeedTable& table) {
  return std::any_of(table.begin(), table.end(),
                     [category](const FeedCategory& row) { return row.category == category; });
}

std::vector<FeedSource> feeds_for(const std::vector<std::string>& selected,
                                  const FeedTable& table) {
  static const std::vector<std::string> kDefault = {"ai_dev", "tech"};
  const auto& names = selected.empty() ? kDefault : selected;
  std::vector<FeedSource> out;
  // Walking the table (not the selection) keeps table order and takes each row at most once.
  for (const auto& row : table) {
    if (std::find(names.begin(), names.end(), row.category) == names.end()) continue;
    for (const auto& url : row.urls) out.push_back({row.category, url});
  }
  return out;
}

}  // namespace zoplin::generator::news
