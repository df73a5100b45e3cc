// News summaries: one language-model request through the product's web service turns the chosen
// feed items into cards, each answer card naming the number of its article. Blocking: runs on the
// blocking pool inside the news refill, with no lock held.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "generator/news/cards.hpp"
#include "generator/news/parse.hpp"
#include "generator/prompt_sets.hpp"
#include "generator/service.hpp"
#include "http/client.hpp"
#include "runtime/sleeper.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace zoplin::generator::news {

inline constexpr int kSummaryAttempts = 3;
inline constexpr int kSummaryMaxTokens = 4000;
// Feed items a news refill summarises in one request; the web service refuses more.
inline constexpr std::size_t kNewsItems = 5;

// A stalled service or an endless answer ends one attempt as a "network: …" failure.
http::ClientOptions summary_client_options();

struct Prompts {
  std::string system;
  std::string user;
};
// The system text and the user text with the numbered articles, in the app language, from `set`
// (this build's own by default).
Prompts summarize_prompt(const std::vector<FeedItem>& items, std::string_view app_language,
                         const prompts::PromptSet& set = prompts::current());

// The "news_cards" schema: cards whose index lies in 0..n-1.
json summarize_schema(std::size_t items);

// The request body: model, max_tokens, the two messages and the strict schema.
json summarize_body(std::string_view model, const std::vector<FeedItem>& items,
                    std::string_view app_language,
                    const prompts::PromptSet& set = prompts::current());

// The cards of the model's answer mapped onto the items, in the answer's order; out-of-range and
// repeated indexes are dropped, and a blank front falls back to the article's title.
Result<std::vector<NewsCard>> map_indexed(std::string_view content,
                                          const std::vector<FeedItem>& items);

// One request; its failure texts are "no feed items", "network: …", "bad body: …",
// "http {code} {reason}: {message}", "no message content in response", "bad structured output: …"
// and "no news cards produced".
Result<std::vector<NewsCard>> summarize_once(const ServiceConfig& service, const GenAuth& auth,
                                             std::string_view model,
                                             const std::vector<FeedItem>& items,
                                             std::string_view app_language);

// Up to 3 attempts, 1 s before the second and 2 s before the third; every failure is retried,
// and the third ends as "gave up after 3 attempts: {last failure}".
Result<std::vector<NewsCard>> summarize_items(const ServiceConfig& service, const GenAuth& auth,
                                              std::string_view model,
                                              const std::vector<FeedItem>& items,
                                              std::string_view app_language,
                                              runtime::Sleeper& sleeper = runtime::real_sleeper());

}  // namespace zoplin::generator::news
