// Reading the parameters back out of the prompts, then rendering them with the program's own
// request builders. Reading is lenient (it only has to find candidate values); the comparison with
// the rendered request is what decides.
#include "service/program_request.hpp"

#include <charconv>
#include <string_view>

#include "generator/batch.hpp"
#include "generator/news/summary.hpp"
#include "generator/prompts.hpp"
#include "settings/choices.hpp"

namespace zoplin::service {
namespace {

namespace prompts = generator::prompts;
namespace news = generator::news;

constexpr std::string_view kAvoidMarker =
    "\n\nDo NOT generate any of these (already in the user's deck):\n";
constexpr std::string_view kArticlesMarker = "Output one card per article, keeping its index.\n\n";

// The text between the first `open` and the next `close` after it.
std::optional<std::string_view> between(std::string_view text, std::string_view open,
                                        std::string_view close) {
  auto start = text.find(open);
  if (start == std::string_view::npos) return std::nullopt;
  start += open.size();
  auto end = text.find(close, start);
  if (end == std::string_view::npos) return std::nullopt;
  return text.substr(start, end - start);
}

// The choice whose prompt form (first letter upper-cased) is `shown`.
template <std::size_t N>
std::optional<std::string> choice_shown_as(const std::array<std::string_view, N>& choices,
                                           std::string_view shown) {
  for (auto choice : choices)
    if (prompts::pretty(choice) == shown) return std::string(choice);
  return std::nullopt;
}

std::optional<int> count_of(std::string_view user) {
  auto digits = between(user, "Generate exactly ", " ");
  if (!digits) return std::nullopt;
  int count = 0;
  auto [end, ec] = std::from_chars(digits->data(), digits->data() + digits->size(), count);
  if (ec != std::errc() || end != digits->data() + digits->size()) return std::nullopt;
  if (count < 1 || count > generator::kBatchCards) return std::nullopt;
  return count;
}

std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + separator.size());
  }
}

// The avoid list a user text ends with. Fronts may hold ", " themselves, so the pieces are packed
// back into as few fronts as the length bound allows: any list the program could have sent for
// this text fits in its bounds exactly when this one does.
std::optional<std::vector<std::string>> avoid_of(std::string_view user) {
  auto at = user.find(kAvoidMarker);
  if (at == std::string_view::npos) return std::vector<std::string>{};
  std::vector<std::string> fronts;
  for (auto piece : split(user.substr(at + kAvoidMarker.size()), ", ")) {
    if (piece.size() > prompts::kAvoidFrontBytes) return std::nullopt;
    if (!fronts.empty() && fronts.back().size() + 2 + piece.size() <= prompts::kAvoidFrontBytes) {
      fronts.back().append(", ").append(piece);
    } else {
      if (fronts.size() == prompts::kAvoidLimit) return std::nullopt;
      fronts.emplace_back(piece);
    }
  }
  return fronts;
}

std::optional<ProgramRequest> read_vocab(std::string_view user) {
  ProgramRequest r;
  r.kind = db::CardKind::vocab;
  auto count = count_of(user);
  if (!count) return std::nullopt;
  auto level =
      between(user, "exactly " + std::to_string(*count) + " ", "-level vocabulary flashcards");
  auto language = between(user, "for someone learning ", ".\n");
  auto app_language = between(user, "line 1: the meaning in ", " (with part of speech)");
  auto avoid = avoid_of(user);
  if (!level || !language || !app_language || !avoid) return std::nullopt;
  auto level_value = choice_shown_as(settings::choices::kLevels, *level);
  auto language_value = choice_shown_as(settings::choices::kLanguages, *language);
  auto app_value = choice_shown_as(settings::choices::kLanguages, *app_language);
  if (!level_value || !language_value || !app_value) return std::nullopt;
  r.count = *count;
  r.params.learning_level = *level_value;
  r.params.learning_language = *language_value;
  r.params.app_language = *app_value;
  r.avoid = std::move(*avoid);
  return r;
}

std::optional<ProgramRequest> read_concept(std::string_view user) {
  ProgramRequest r;
  r.kind = db::CardKind::domain;
  auto count = count_of(user);
  auto lines = between(user, "matching each domain's difficulty:\n", "\n- front: the concept name");
  auto slugs = between(user, "- domain: the slug of the domain the card belongs to (", ").\n");
  auto app_language = between(user, "explanation written in ", ". Explain why it matters");
  auto avoid = avoid_of(user);
  if (!count || !lines || !slugs || !app_language || !avoid) return std::nullopt;
  auto app_value = choice_shown_as(settings::choices::kLanguages, *app_language);
  if (!app_value) return std::nullopt;
  auto topics = split(*slugs, ", ");
  auto levels = split(*lines, "\n");
  if (topics.size() != levels.size() || topics.size() > prompts::known_domains().size())
    return std::nullopt;
  r.params.domain_topics.clear();
  for (std::size_t i = 0; i < topics.size(); ++i) {
    if (!prompts::known_domain(topics[i])) return std::nullopt;
    auto shown = between(levels[i], "(difficulty: ", ")");
    auto level = shown ? choice_shown_as(settings::choices::kLevels, *shown) : std::nullopt;
    if (!level) return std::nullopt;
    r.params.domain_topics.emplace_back(topics[i]);
    r.params.domain_levels[std::string(topics[i])] = *level;
  }
  r.count = *count;
  r.params.app_language = *app_value;
  r.avoid = std::move(*avoid);
  return r;
}

// The numbered articles: "[i] title\nsummary", separated by blank lines. Cleaned feed text holds
// no line break, so each line ends where the program's joining put one.
std::optional<std::vector<news::FeedItem>> articles_of(std::string_view text) {
  std::vector<news::FeedItem> items;
  while (items.size() < news::kNewsItems) {
    const std::string number = "[" + std::to_string(items.size()) + "] ";
    if (!text.starts_with(number)) return std::nullopt;
    text.remove_prefix(number.size());
    auto title_end = text.find('\n');
    if (title_end == std::string_view::npos) return std::nullopt;
    news::FeedItem item;
    item.title = text.substr(0, title_end);
    text.remove_prefix(title_end + 1);
    auto summary_end = text.find('\n');
    item.summary = text.substr(0, summary_end);
    if (item.title.empty() || item.title.size() > news::kTitleLimit ||
        item.summary.size() > news::kSummaryLimit)
      return std::nullopt;
    items.push_back(std::move(item));
    if (summary_end == std::string_view::npos) return items;
    text.remove_prefix(summary_end);
    if (!text.starts_with("\n\n")) return std::nullopt;
    text.remove_prefix(2);
  }
  return std::nullopt;  // more articles than a news refill sends
}

std::optional<ProgramRequest> read_news(std::string_view user) {
  ProgramRequest r;
  r.kind = db::CardKind::news;
  auto app_language = between(user, "- front: the headline plus a very short hook, in ", ".\n");
  auto at = user.find(kArticlesMarker);
  if (!app_language || at == std::string_view::npos) return std::nullopt;
  auto app_value = choice_shown_as(settings::choices::kLanguages, *app_language);
  auto items = articles_of(user.substr(at + kArticlesMarker.size()));
  if (!app_value || !items) return std::nullopt;
  r.params.app_language = *app_value;
  r.items = std::move(*items);
  r.count = static_cast<int>(r.items.size());
  return r;
}

// The program's system prompts, each with the reader of its user prompt.
struct Template {
  std::string system;
  std::optional<ProgramRequest> (*read)(std::string_view user);
};
const std::vector<Template>& templates() {
  static const std::vector<Template> kTemplates = [] {
    const generator::GenParams defaults;
    return std::vector<Template>{
        {prompts::build(db::CardKind::vocab, defaults, 1, {}).first, read_vocab},
        {prompts::build(db::CardKind::domain, defaults, 1, {}).first, read_concept},
        {news::summarize_prompt({}, defaults.app_language).system, read_news}};
  }();
  return kTemplates;
}

const std::string* text_of(const json& message, const char* role) {
  if (!message.is_object() || message.size() != 2) return nullptr;
  auto r = message.find("role");
  auto content = message.find("content");
  if (r == message.end() || *r != role || content == message.end() || !content->is_string())
    return nullptr;
  return &content->get_ref<const std::string&>();
}

json rendered(const ProgramRequest& r, const std::string& model) {
  if (r.kind == db::CardKind::news)
    return news::summarize_body(model, r.items, r.params.app_language);
  return generator::request_body(model, r.kind, r.params, r.count, r.avoid);
}

}  // namespace

std::optional<ProgramRequest> recognise(const json& request) {
  auto messages = request.find("messages");
  auto format = request.find("response_format");
  auto model = request.find("model");
  if (messages == request.end() || !messages->is_array() || messages->size() != 2 ||
      format == request.end() || model == request.end() || !model->is_string())
    return std::nullopt;
  const std::string* system = text_of((*messages)[0], "system");
  const std::string* user = text_of((*messages)[1], "user");
  if (system == nullptr || user == nullptr) return std::nullopt;
  for (const auto& t : templates()) {
    if (*system != t.system) continue;
    auto found = t.read(*user);
    if (!found) return std::nullopt;
    const json again = rendered(*found, model->get<std::string>());
    if (again["messages"] != *messages || again["response_format"] != *format) return std::nullopt;
    return found;
  }
  return std::nullopt;
}

}  // namespace zoplin::service
