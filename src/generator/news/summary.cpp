// The summary request, its retries and the mapping of the answer back onto the articles.
#include "generator/news/summary.hpp"

#include <fmt/format.h>

#include "generator/capitalize.hpp"
#include "http/types.hpp"

namespace zoplin::generator::news {
namespace {

// Turns feed items into news cards through one chat request whose answer must be JSON. Items are
// numbered from 0 in the prompt, the schema limits the index to the same range, and map_indexed
// uses the index to find the item again, so link and category come from the feed and not from the
// model. summarize_once builds, sends and checks a single request, and summarize_items repeats it.
// Failures travel as Err texts, JSON parse exceptions included. The blank test here also holds for
// an empty string.
bool blank(std::string_view s) { return s.find_first_not_of(" \t\r\n\v\f") == std::string::npos; }

// The model's answer card, read strictly: index an unsigned integer, front and back strings.
Result<std::vector<std::tuple<std::uint64_t, std::string, std::string>>> read_cards(
    const json& value) {
  if (!value.is_object()) return Err{"invalid type: expected an object"};
  auto cards = value.find("cards");
  if (cards == value.end()) return Err{"missing field `cards`"};
  if (!cards->is_array()) return Err{"invalid type: `cards` is not an array"};
  std::vector<std::tuple<std::uint64_t, std::string, std::string>> out;
  for (const auto& card : *cards) {
    // One malformed card rejects the whole answer, unlike an index out of range, which map_indexed
    // merely drops.
    if (!card.is_object()) return Err{"invalid type: a card is not an object"};
    // Presence is checked first because operator[] on a const json object must not be given a
    // missing key.
    for (const char* key : {"index", "front", "back"})
      if (!card.contains(key)) return Err{fmt::format("missing field `{}`", key)};
    const auto& index = card["index"];
    // The parser stores non-negative whole numbers as unsigned, so 3 passes while -1 and 3.0 are
    // refused.
    if (!index.is_number_unsigned())
      return Err{"invalid value: `index` is not an unsigned 64-bit integer"};
    if (!card["front"].is_string()) return Err{"invalid type: `front` is not a string"};
    if (!card["back"].is_string()) return Err{"invalid type: `back` is not a string"};
    out.emplace_back(index.get<std::uint64_t>(), card["front"].get<std::string>(),
                     card["back"].get<std::string>());
  }
  return out;
}

}  // namespace

http::ClientOptions summary_client_options() {
  // The generation limits with a shorter total: a summary answer is at most 4000 tokens.
  auto options = generation_client_options();
  // The limit holds per attempt, since each one creates its own client: three attempts with their
  // pauses can take about 3 * 90 + 1 + 2 = 273 seconds.
  options.total_timeout = std::chrono::seconds(90);
  return options;
}

Prompts summarize_prompt(const std::vector<FeedItem>& items, std::string_view app_language,
                         const prompts::PromptSet& set) {
  std::string articles;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) articles += "\n\n";
    // The number is the item's position in the vector, which map_indexed relies on. Two items give
    // "[0] title", its summary, an empty line, then "[1] title" and its summary.
    articles += fmt::format("[{}] {}\n{}", i, items[i].title, items[i].summary);
  }
  // The template is chosen at run time, hence fmt::runtime. Braces inside an article are harmless
  // to the formatting, because argument values are inserted as they are and not read as fields.
  return {std::string(set.news_system),
          fmt::format(fmt::runtime(set.news_user), fmt::arg("language", capitalize(app_language)),
                      fmt::arg("articles", articles))};
}

json summarize_schema(std::size_t items) {
  // Guards the subtraction, as 0 - 1 would wrap to the largest size_t. Five items give a maximum
  // of 4.
  const std::size_t max_index = items == 0 ? 0 : items - 1;
  json card = {{"type", "object"},
               {"properties",
                {{"index", {{"type", "integer"}, {"minimum", 0}, {"maximum", max_index}}},
                 {"front", {{"type", "string"}}},
                 {"back", {{"type", "string"}}}}},
               {"required", json::array({"index", "front", "back"})},
               {"additionalProperties", false}};
  return {{"type", "object"},
          {"properties", {{"cards", {{"type", "array"}, {"items", std::move(card)}}}}},
          {"required", json::array({"cards"})},
          {"additionalProperties", false}};
}

json summarize_body(std::string_view model, const std::vector<FeedItem>& items,
                    std::string_view app_language, const prompts::PromptSet& set) {
  auto prompts = summarize_prompt(items, app_language, set);
  return {
      {"model", model},
      {"max_tokens", kSummaryMaxTokens},
      {"messages", json::array({{{"role", "system"}, {"content", prompts.system}},
                                {{"role", "user"}, {"content", prompts.user}}})},
      {"response_format",
       {{"type", "json_schema"},
        {"json_schema",
         {{"name", "news_cards"}, {"schema", summarize_schema(items.size())}, {"strict", true}}}}}};
}

Result<std::vector<NewsCard>> map_indexed(std::string_view content,
                                          const std::vector<FeedItem>& items) {
  json value;
  try {
    value = json::parse(content);
  } catch (const json::exception& e) {
    return Err{fmt::format("bad structured output: {}", e.what())};
  }
  auto answer = read_cards(value);
  if (!answer) return Err{"bad structured output: " + answer.error()};
  std::vector<NewsCard> cards;
  // One flag per item. With three items and answer indexes 2, 0, 2, 7 the result holds the cards
  // for 2 and 0, in that order.
  std::vector<bool> used(items.size(), false);
  for (auto& [index, front, back] : *answer) {
    // The first card for an article wins; indexes past the articles are the model's mistake.
    if (index >= items.size() || used[index]) continue;
    used[index] = true;
    const auto& item = items[index];
    // Only the front has a fallback; a blank back is passed on unchanged.
    cards.push_back({blank(front) ? item.title : front, std::move(back), item.link, item.category});
  }
  return cards;
}

Result<std::vector<NewsCard>> summarize_once(const ServiceConfig& service, const GenAuth& auth,
                                             std::string_view model,
                                             const std::vector<FeedItem>& items,
                                             std::string_view app_language) {
  // Refused before anything is sent, as there would be no article for an index to name.
  if (items.empty()) return Err{"no feed items"};
  auto request = chat_request(service, auth);
  request.body = util::jsonx::dump(summarize_body(model, items, app_language));
  TRY_ASSIGN(http::Client client, http::Client::create(summary_client_options()));
  TRY_ASSIGN(http::Response response, client.send(request));

  // Parsed before the status is looked at, because an error response carries its message in the
  // JSON too. A body that is not JSON therefore ends as "bad body" whatever the status.
  json body;
  try {
    body = json::parse(response.body);
  } catch (const json::exception& e) {
    return Err{fmt::format("bad body: {}", e.what())};
  }
  if (response.status < 200 || response.status > 299) {
    std::string message;
    if (body.is_object() && body.contains("error") && body["error"].is_object())
      message = util::jsonx::as_string(body["error"].value("message", json())).value_or("");
    return Err{fmt::format("http {}: {}", http::status_text(response.status), message)};
  }
  // Points into body, which must outlive it. Each level is checked for its type and key before the
  // next is entered, so an unexpected shape leaves the pointer null and becomes an error text
  // instead of an exception.
  const json* content = nullptr;
  if (body.is_object() && body.contains("choices") && body["choices"].is_array() &&
      !body["choices"].empty()) {
    const auto& choice = body["choices"][0];
    if (choice.is_object() && choice.contains("message") && choice["message"].is_object() &&
        choice["message"].contains("content"))
      content = &choice["message"]["content"];
  }
  if (content == nullptr || !content->is_string()) return Err{"no message content in response"};
  TRY_ASSIGN(auto cards, map_indexed(content->get_ref<const std::string&>(), items));
  // Reached when the answer had no cards or all of them were dropped; making it an error lets
  // summarize_items try again.
  if (cards.empty()) return Err{"no news cards produced"};
  return cards;
}

Result<std::vector<NewsCard>> summarize_items(const ServiceConfig& service, const GenAuth& auth,
                                              std::string_view model,
                                              const std::vector<FeedItem>& items,
                                              std::string_view app_language,
                                              runtime::Sleeper& sleeper) {
  std::string last;
  for (int attempt = 0; attempt < kSummaryAttempts; ++attempt) {
    // 1 s before the second attempt, 2 s before the third.
    if (attempt > 0) sleeper.sleep_for(std::chrono::seconds(attempt));
    auto cards = summarize_once(service, auth, model, items, app_language);
    if (cards) return cards;
    // Overwritten each time, so the final text names only the latest failure.
    last = cards.error();
  }
  return Err{fmt::format("gave up after {} attempts: {}", kSummaryAttempts, last)};
}

}  // namespace zoplin::generator::news
