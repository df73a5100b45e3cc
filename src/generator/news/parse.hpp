// Reading RSS and Atom documents by text search over their tags (feeds are too often malformed
// XML for a real reader to be worth it): entries, their title, link, summary and date, and the
// link key.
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
  std::string title;                      // cleaned, never empty, at most kTitleLimit bytes
  std::string link;                       // absolute, begins with "http://" or "https://"
  std::string summary;                    // cleaned, at most kSummaryLimit bytes, may be empty
  std::string category;                   // empty as parsed; set by the fetch from the feed table
  bool operator==(const FeedItem&) const = default;
};

// Longest summary and title kept, in bytes; a longer one is cut on a character boundary.
inline constexpr std::size_t kSummaryLimit = 500;
inline constexpr std::size_t kTitleLimit = 300;

// The entries of an RSS or Atom document (text in UTF-8) in document order; entries without a
// usable title or link are skipped. A relative link is resolved against the xml:base in effect,
// else against `feed_url`, the address the document came from.
std::vector<FeedItem> parse_feed(std::string_view text, std::string_view feed_url = {});

// The cleaned text of the first element of that name in the block (CDATA sections unwrapped,
// markup removed, the common and numeric entities decoded, controls dropped, white space
// collapsed), or nothing when there is none. Names match whole: "<titles>" is no "title".
std::optional<std::string> tag_text(std::string_view block, std::string_view name);

// The key under which links are compared: surrounding white space and trailing "/" removed.
std::string norm_url(std::string_view address);

}  // namespace zoplin::generator::news
