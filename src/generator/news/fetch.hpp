// Fetching the selected feeds one after another, dropping known and stale items, and merging the
// feeds round-robin into a few fresh items. Blocking: runs on the blocking pool inside the news
// refill, with no lock held.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "generator/news/feeds.hpp"
#include "generator/news/parse.hpp"
#include "http/client.hpp"
#include "util/clock.hpp"

namespace zoplin::generator::news {

inline constexpr std::chrono::seconds kFeedTimeout{15};
inline constexpr int kMaxFeedRedirects = 5;
inline constexpr std::size_t kFeedBodyCap = 2'097'152;       // bytes, before and after decoding
inline constexpr std::int64_t kStaleAfterSeconds = 172'800;  // 48 hours
inline constexpr std::size_t kItemsPerFeed = 8;

struct FeedBody {
  std::string url;  // where the feed was found, after its redirects
  http::Response response;
};

// One feed's answer, sent with the program's User-Agent, after at most kMaxFeedRedirects
// redirects, each followed from where the last one pointed. Nothing for a failed request, and
// nothing with a log line for a longer chain or a loop, a redirect without a usable Location, or
// one from https to http, which would send on in the clear what began encrypted.
std::optional<FeedBody> get_feed(http::Client& client, std::string url);

// At most `limit` items: the first fresh item of every feed, then the second, and so on, each
// article once. `existing` holds the links of stored news cards. A feed that fails to answer,
// answers with more than kFeedBodyCap bytes (before or after decoding to UTF-8) or gives no fresh
// item is skipped; the status of an answer is not looked at, except that a redirect (301, 302,
// 303, 307, 308) is followed, at most kMaxFeedRedirects in a row and never from https to http.
// Each request names the program and its version as its User-Agent. A body in a charset that is not
// known is read as UTF-8, and a line says so. Logs one line with the count of known or stale items
// dropped. The table, the clock and the per-request time-out are injectable for tests.
std::vector<FeedItem> fetch_feed_items(const std::vector<std::string>& categories,
                                       const std::vector<std::string>& existing, std::size_t limit,
                                       const FeedTable& table = FEEDS,
                                       const util::Clock& clock = util::system_clock(),
                                       std::chrono::milliseconds timeout = kFeedTimeout);

}  // namespace zoplin::generator::news
