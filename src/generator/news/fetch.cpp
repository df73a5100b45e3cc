// The feed fetch: one client for the run, per-feed filtering, then the round-robin merge.
#include "generator/news/fetch.hpp"

#include <optional>
#include <unordered_set>

#include <fmt/format.h>

#include "context/build_config.hpp"
#include "generator/news/charset.hpp"
#include "http/client.hpp"
#include "http/url.hpp"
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

// Publishers refuse requests without an agent, and some name the programs they let in.
std::string user_agent() { return fmt::format("Zoplin/{} (feed reader)", build::kVersion); }

bool redirect_status(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

std::optional<FeedBody> get_feed(http::Client& client, std::string url) {
  const http::Headers headers{{"User-Agent", user_agent()}};
  for (int redirects = 0;; ++redirects) {
    auto response = client.get(url, headers);
    if (!response) return std::nullopt;
    if (!redirect_status(response->status)) return FeedBody{std::move(url), std::move(*response)};
    if (redirects == kMaxFeedRedirects) {
      util::log::infof("news", "feed {}: more than {} redirects, skipped", util::log::outside(url),
                       kMaxFeedRedirects);
      return std::nullopt;
    }
    auto location = http::find_header(response->headers, "Location");
    auto next = location ? http::resolve_url(url, std::string(*location)) : std::nullopt;
    const std::string scheme = next ? http::url_scheme(*next) : "";
    if (scheme != "http" && scheme != "https") {
      util::log::infof("news", "feed {}: redirect without a usable address, skipped",
                       util::log::outside(url));
      return std::nullopt;
    }
    if (http::url_scheme(url) == "https" && scheme == "http") {
      util::log::infof("news", "feed {}: redirect from https to http refused",
                       util::log::outside(url));
      return std::nullopt;
    }
    url = std::move(*next);
  }
}

namespace {

// The feed's text in UTF-8 and the address it came from, or nothing when the feed is to be
// skipped.
std::optional<FeedBody> feed_text(http::Client& client, const std::string& url) {
  auto got = get_feed(client, url);
  if (!got) return std::nullopt;
  const auto content_type = http::find_header(got->response.headers, "Content-Type");
  auto decoded = decode_body(got->response.body, content_type.value_or(""));
  if (!decoded.known)
    util::log::infof("news", "feed {}: unknown charset \"{}\", read as UTF-8", url,
                     decoded.charset);
  // Decoding can make the text longer than the bytes that came in.
  if (decoded.text.size() > kFeedBodyCap) return std::nullopt;
  got->response.body = std::move(decoded.text);
  return got;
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
    auto kept = fresh_items(parse_feed(text->response.body, text->url), known, cutoff,
                            feed.category, dropped);
    if (!kept.empty()) per_feed.push_back(std::move(kept));
  }
  if (dropped > 0)
    util::log::infof("news", "dropped {} seen-or-stale items (cutoff {}s)", dropped,
                     kStaleAfterSeconds);
  return merge_round_robin(per_feed, limit);
}

}  // namespace zoplin::generator::news
