// The built-in table of news feeds by category, and the choice of feeds for a selection.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zoplin::generator::news {

// One category of the table with its feeds; the order of rows and of feeds within a row is the
// order in which feeds are fetched and merged.
struct FeedCategory {
  std::string category;
  std::vector<std::string> urls;
};
using FeedTable = std::vector<FeedCategory>;

// A feed to fetch: its category and its address.
struct FeedSource {
  std::string category;
  std::string url;
};

// ai_dev, tech, business, world, science, design: 13 feeds of well-known public sites.
extern const FeedTable FEEDS;

// True for a category that has a row in the table.
bool known_category(std::string_view category, const FeedTable& table = FEEDS);

// Every feed of each table row whose category is selected, in table order. An empty selection
// means ai_dev and tech; unknown names select nothing and a repeated name adds nothing.
std::vector<FeedSource> feeds_for(const std::vector<std::string>& selected,
                                  const FeedTable& table = FEEDS);

}  // namespace zoplin::generator::news
