// Reading the parameters back out of the prompts, then rendering them with the program's own
// request builders. Reading is lenient (it only has to find candidate values); the comparison with
// the rendered request is what decides.
#include "service/program_request.hpp"

#include <charconv>
#include <functional>
#include <map>
#include <string_view>

#include "generator/batch.hpp"
#include "generator/news/summary.hpp"
#include "generator/prompts.hpp"
#include "settings/choices.hpp"

namespace zoplin::service {
namespace {

namespace prompts = generator::prompts;
namespace news = generator::news;

// The values of a template's fields read back out of a text made from it: the literal pieces
// must follow one another in order, a field's value runs to the first occurrence of the piece
// after it (the last field to the end of the text). A field met again keeps its first value; the
// rendering that follows decides whether the text is the template's.
using Fields = std::map<std::string_view, std::string_view, std::less<>>;
std::optional<Fields> fields_of(std::string_view tpl, std::string_view text) {
  Fields fields;
  std::optional<std::string_view> open;  // a field whose end is the next literal
  auto take = [&](const std::string& literal) {
    if (!open) {
      if (!text.starts_with(literal)) return false;
    } else {
      if (literal.empty()) return false;  // two fields side by side cannot be told apart
      auto at = text.find(literal);
      if (at == std::string_view::npos) return false;
      fields.emplace(*open, text.substr(0, at));
      text.remove_prefix(at);
      open.reset();
    }
    text.remove_prefix(literal.size());
    return true;
  };
  std::string literal;
  for (std::size_t i = 0; i < tpl.size(); ++i) {
    char c = tpl[i];
    if ((c == '{' || c == '}') && i + 1 < tpl.size() && tpl[i + 1] == c) {
      literal += c;
      ++i;
    } else if (c == '{') {
      auto close = tpl.find('}', i);
      if (close == std::string_view::npos || !take(literal)) return std::nullopt;
      literal.clear();
      open = tpl.substr(i + 1, close - i - 1);
      i = close;
    } else {
      literal += c;
    }
  }
  if (open) {
    if (!literal.empty()) {
      if (!text.ends_with(literal)) return std::nullopt;
      text.remove_suffix(literal.size());
    }
    fields.emplace(*open, text);
  } else if (!take(literal) || !text.empty()) {
    return std::nullopt;
  }
  return fields;
}

std::string_view field(const Fields& fields, std::string_view name) {
  auto it = fields.find(name);
  return it == fields.end() ? std::string_view() : it->second;
}

// The choice whose prompt form (first letter upper-cased) is `shown`.
template <std::size_t N>
std::optional<std::string> choice_shown_as(const std::array<std::string_view, N>& choices,
                                           std::string_view shown) {
  for (auto choice : choices)
    if (prompts::pretty(choice) == shown) return std::string(choice);
  return std::nullopt;
}

std::optional<int> count_of(std::string_view digits) {
  int count = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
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
std::optional<std::vector<std::string>> avoid_of(const prompts::PromptSet& set,
                                                 std::string_view clause) {
  if (clause.empty()) return std::vector<std::string>{};
  auto listed = fields_of(set.avoid_clause, clause);
  if (!listed) return std::nullopt;
  std::vector<std::string> fronts;
  for (auto piece : split(field(*listed, "fronts"), ", ")) {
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

std::optional<ProgramRequest> read_vocab(const prompts::PromptSet& set, std::string_view user) {
  auto f = fields_of(set.vocab_user, user);
  if (!f) return std::nullopt;
  auto count = count_of(field(*f, "count"));
  auto level = choice_shown_as(settings::choices::kLevels, field(*f, "level"));
  auto language = choice_shown_as(settings::choices::kLanguages, field(*f, "language"));
  auto app_language = choice_shown_as(settings::choices::kLanguages, field(*f, "app_language"));
  auto avoid = avoid_of(set, field(*f, "avoid"));
  if (!count || !level || !language || !app_language || !avoid) return std::nullopt;
  ProgramRequest r;
  r.kind = db::CardKind::vocab;
  r.count = *count;
  r.params.learning_level = *level;
  r.params.learning_language = *language;
  r.params.app_language = *app_language;
  r.avoid = std::move(*avoid);
  return r;
}

std::optional<ProgramRequest> read_concept(const prompts::PromptSet& set, std::string_view user) {
  auto f = fields_of(set.concept_user, user);
  if (!f) return std::nullopt;
  auto count = count_of(field(*f, "count"));
  auto app_language = choice_shown_as(settings::choices::kLanguages, field(*f, "app_language"));
  auto avoid = avoid_of(set, field(*f, "avoid"));
  if (!count || !app_language || !avoid) return std::nullopt;
  auto topics = split(field(*f, "slugs"), ", ");
  auto lines = split(field(*f, "domain_lines"), "\n");
  if (topics.size() != lines.size() || topics.size() > prompts::known_domains().size())
    return std::nullopt;
  ProgramRequest r;
  r.kind = db::CardKind::domain;
  r.params.domain_topics.clear();
  for (std::size_t i = 0; i < topics.size(); ++i) {
    if (!prompts::known_domain(topics[i])) return std::nullopt;
    auto line = fields_of(set.domain_line, lines[i]);
    auto level =
        line ? choice_shown_as(settings::choices::kLevels, field(*line, "level")) : std::nullopt;
    if (!level) return std::nullopt;
    r.params.domain_topics.emplace_back(topics[i]);
    r.params.domain_levels[std::string(topics[i])] = *level;
  }
  r.count = *count;
  r.params.app_language = *app_language;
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

std::optional<ProgramRequest> read_news(const prompts::PromptSet& set, std::string_view user) {
  auto f = fields_of(set.news_user, user);
  if (!f) return std::nullopt;
  auto app_language = choice_shown_as(settings::choices::kLanguages, field(*f, "language"));
  auto items = articles_of(field(*f, "articles"));
  if (!app_language || !items) return std::nullopt;
  ProgramRequest r;
  r.kind = db::CardKind::news;
  r.params.app_language = *app_language;
  r.items = std::move(*items);
  r.count = static_cast<int>(r.items.size());
  return r;
}

// The set's system prompts, each with the reader of its user prompt.
struct Template {
  std::string_view system;
  std::optional<ProgramRequest> (*read)(const prompts::PromptSet& set, std::string_view user);
};

const std::string* text_of(const json& message, const char* role) {
  if (!message.is_object() || message.size() != 2) return nullptr;
  auto r = message.find("role");
  auto content = message.find("content");
  if (r == message.end() || *r != role || content == message.end() || !content->is_string())
    return nullptr;
  return &content->get_ref<const std::string&>();
}

json rendered(const prompts::PromptSet& set, const ProgramRequest& r, const std::string& model) {
  if (r.kind == db::CardKind::news)
    return news::summarize_body(model, r.items, r.params.app_language, set);
  return generator::request_body(model, r.kind, r.params, r.count, r.avoid, set);
}

}  // namespace

std::optional<ProgramRequest> recognise(const json& request, const prompts::PromptSet& set) {
  auto messages = request.find("messages");
  auto format = request.find("response_format");
  auto model = request.find("model");
  if (messages == request.end() || !messages->is_array() || messages->size() != 2 ||
      format == request.end() || model == request.end() || !model->is_string())
    return std::nullopt;
  const std::string* system = text_of((*messages)[0], "system");
  const std::string* user = text_of((*messages)[1], "user");
  if (system == nullptr || user == nullptr) return std::nullopt;
  const Template templates[] = {{set.vocab_system, read_vocab},
                                {set.concept_system, read_concept},
                                {set.news_system, read_news}};
  for (const auto& t : templates) {
    if (*system != t.system) continue;
    auto found = t.read(set, *user);
    if (!found) return std::nullopt;
    const json again = rendered(set, *found, model->get<std::string>());
    if (again["messages"] != *messages || again["response_format"] != *format) return std::nullopt;
    return found;
  }
  return std::nullopt;
}

}  // namespace zoplin::service
