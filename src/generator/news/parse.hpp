// Reading RSS and Atom documents by plain text search (feeds are too often malformed XML for a real
// reader to be worth it): entries, their title, link, summary and date, and the link key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zoplin::generator::news {

// One parsed feed entry.
struct FeedItem {
  std::optional<std::int64_t> published;  // Unix seconds; absent when missing or unreadable
  std::string title;                      // cleaned, never empty
  std::string link;                       // begins with "http://" or "https://"
  std::string summary;                    // cleaned, at most kSummaryLimit bytes, may be empty
  std::string category;                   // empty as parsed; set by the fetch from the feed table
  bool operator==(const FeedItem&) const = default;
};

// Longest summary kept, in bytes; a longer one is cut on a character boundary.
inline constexpr std::size_t kSummaryLimit = 500;

// The entries of an RSS or Atom document in document order; entries without a usable title or
// link are skipped.
std::vector<FeedItem> parse_feed(std::string_view text);

// The cleaned text of the first element of that name in the block (CDATA unwrapped, markup
// removed, the common entities decoded, white space collapsed), or nothing when there is none.
// The opening tag is found as plain text, so "<titles>" also matches "title"; the closing tag
// must be exactly "</name>".
std::optional<std::string> tag_text(std::string_view block, std::string_view name);

// The key under which links are compared: surrounding white space and trailing "/" removed.
std::string norm_url(std::string_view address);

}  // namespace zoplin::generator::news
