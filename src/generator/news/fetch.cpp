// The feed fetch: one client for the run, per-feed filtering, then the round-robin merge.
#include "generator/news/fetch.hpp"

#include <optional>
#include <unordered_set>

#include "generator/news/charset.hpp"
#include "http/client.hpp"
#include "util/log.hpp"

namespace zoplin::generator::news {
namespace {

using LinkSet = std::unordered_set<std::string>;

std::optional<http::Client> feed_client(std::chrono::milliseconds timeout) {
  http::ClientOptions options;
  options.total_timeout = timeout;
  // The client refuses a declared length above the cap unread and stops reading past it.
  options.max_body_bytes = kFeedBodyCap;
  if (auto client = http::Client::create(options)) return std::move(*client);
  if (auto client = http::Client::create()) return std::move(*client);
  return std::nullopt;
}

// The feed's text in UTF-8, or nothing when the feed is to be skipped.
std::optional<std::string> feed_text(http::Client& client, const std::string& url) {
  auto response = client.get(url);
  if (!response) return std::nullopt;
  const auto content_type = http::find_header(response->headers, "Content-Type");
  auto decoded = decode_body(response->body, content_type.value_or(""));
  if (!decoded.known)
    util::log::infof("news", "feed {}: unknown charset \"{}\", read as UTF-8", url,
                     decoded.charset);
  // Decoding can make the text longer than the bytes that came in.
  if (decoded.text.size() > kFeedBodyCap) return std::nullopt;
  return std::move(decoded.text);
}

// The feed's fresh, unknown items, at most kItemsPerFeed, tagged with the category; `dropped`
// grows by the known and stale ones (not by those past the limit).
std::vector<FeedItem> fresh_items(std::vector<FeedItem> parsed, const LinkSet& known,
                                  std::int64_t cutoff, const std::string& category,
                                  std::size_t& dropped) {
  std::vector<FeedItem> kept;
  for (auto& item : parsed) {
    const bool stale = item.published && *item.published < cutoff;
    if (stale || known.contains(norm_url(item.link))) {
      ++dropped;
      continue;
    }
    if (kept.size() < kItemsPerFeed) {
      item.category = category;
      kept.push_back(std::move(item));
    }
  }
  return kept;
}

std::vector<FeedItem> merge_round_robin(const std::vector<std::vector<FeedItem>>& feeds,
                                        std::size_t limit) {
  std::vector<FeedItem> result;
  if (limit == 0 || feeds.empty()) return result;
  LinkSet taken;
  for (std::size_t i = 0;; ++i) {
    bool any = false;
    for (const auto& feed : feeds) {
      if (i >= feed.size()) continue;
      any = true;
      // The link is taken even when the result is full, as the round still visits it.
      if (taken.insert(norm_url(feed[i].link)).second && result.size() < limit)
        result.push_back(feed[i]);
    }
    if (!any || result.size() >= limit) break;
  }
  return result;
}

}  // namespace

std::vector<FeedItem> fetch_feed_items(const std::vector<std::string>& categories,
                                       const std::vector<std::string>& existing, std::size_t limit,
                                       const FeedTable& table, const util::Clock& clock,
                                       std::chrono::milliseconds timeout) {
  auto client = feed_client(timeout);
  if (!client) return {};
  LinkSet known;
  for (const auto& url : existing) known.insert(norm_url(url));
  const std::int64_t now =
      std::chrono::floor<std::chrono::seconds>(clock.now().time_since_epoch()).count();
  const std::int64_t cutoff = now - kStaleAfterSeconds;

  std::vector<std::vector<FeedItem>> per_feed;
  std::size_t dropped = 0;
  for (const auto& feed : feeds_for(categories, table)) {
    auto text = feed_text(*client, feed.url);
    if (!text) continue;
    auto kept = fresh_items(parse_feed(*text, feed.url), known, cutoff, feed.category, dropped);
    if (!kept.empty()) per_feed.push_back(std::move(kept));
  }
  if (dropped > 0)
    util::log::infof("news", "dropped {} seen-or-stale items (cutoff {}s)", dropped,
                     kStaleAfterSeconds);
  return merge_round_robin(per_feed, limit);
}

}  // namespace zoplin::generator::news
