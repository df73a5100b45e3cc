// Vocabulary and knowledge prompts rendered from a prompt set.
#include "generator/prompts.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "generator/capitalize.hpp"

namespace zoplin::generator::prompts {
namespace {

// Renders the system and user prompts for vocabulary and concept cards from a prompt set and
// GenParams. build first renders the avoid clause, then passes it as ready text into the user
// template that fits the card kind. The label table below also decides which domain slugs count as
// known, which from_settings uses to filter stored topics and levels.
struct Label {
  std::string_view slug;
  std::string_view label;
};
// A slug added here becomes known everywhere at once; the array size must be raised with it.
constexpr std::array<Label, 7> kLabels{{
    {"ai_ml", "AI & Machine Learning"},
    {"software_engineering", "Software Engineering"},
    {"product", "Product Management"},
    {"startup_business", "Startup & Business"},
    {"design_ux", "Design & UX"},
    {"data_analytics", "Data & Analytics"},
    {"security", "Security"},
}};

std::string avoid_clause(const PromptSet& set, const std::vector<std::string>& avoid) {
  std::vector<std::string_view> listed;
  for (const auto& front : avoid) {
    if (listed.size() == kAvoidLimit) break;
    // A front that is too long is skipped whole and takes no place in the limit, so later shorter
    // ones can still be listed. The earliest fitting fronts win.
    if (front.size() <= kAvoidFrontBytes) listed.push_back(front);
  }
  // An empty clause makes {avoid} vanish, where the template would otherwise announce a list with
  // nothing in it.
  if (listed.empty()) return {};
  return fmt::format(fmt::runtime(set.avoid_clause),
                     fmt::arg("fronts", fmt::format("{}", fmt::join(listed, ", "))));
}

std::string vocab_user(const PromptSet& set, const GenParams& p, int count,
                       const std::string& avoid) {
  return fmt::format(fmt::runtime(set.vocab_user), fmt::arg("count", count),
                     fmt::arg("level", pretty(p.learning_level)),
                     fmt::arg("language", pretty(p.learning_language)),
                     fmt::arg("app_language", pretty(p.app_language)), fmt::arg("avoid", avoid));
}

std::string concept_user(const PromptSet& set, const GenParams& p, int count,
                         const std::string& avoid) {
  std::vector<std::string> lines;
  for (const auto& slug : p.domain_topics) {
    auto level = p.domain_levels.find(slug);
    // One line per chosen topic, in the order of the settings. A topic without a stored level is
    // given "intermediate"; levels stored for topics not chosen are never looked up.
    lines.push_back(fmt::format(
        fmt::runtime(set.domain_line), fmt::arg("label", domain_label(slug)),
        fmt::arg("level",
                 pretty(level == p.domain_levels.end() ? "intermediate" : level->second))));
  }
  return fmt::format(fmt::runtime(set.concept_user), fmt::arg("count", count),
                     fmt::arg("domain_lines", fmt::format("{}", fmt::join(lines, "\n"))),
                     fmt::arg("app_language", pretty(p.app_language)),
                     fmt::arg("slugs", fmt::format("{}", fmt::join(p.domain_topics, ", "))),
                     fmt::arg("avoid", avoid));
}

}  // namespace

std::string_view domain_label(std::string_view slug) {
  for (const auto& entry : kLabels)
    if (entry.slug == slug) return entry.label;
  // Fallback for a slug outside the table, so a prompt line always has a label.
  return "Software Engineering";
}

bool known_domain(std::string_view slug) {
  return std::any_of(kLabels.begin(), kLabels.end(),
                     [slug](const Label& entry) { return entry.slug == slug; });
}

std::vector<std::string_view> known_domains() {
  std::vector<std::string_view> slugs;
  slugs.reserve(kLabels.size());
  for (const auto& entry : kLabels) slugs.push_back(entry.slug);
  return slugs;
}

std::string pretty(std::string_view text) { return capitalize(text); }

std::pair<std::string, std::string> build(db::CardKind kind, const GenParams& params, int count,
                                          const std::vector<std::string>& avoid,
                                          const PromptSet& set) {
  std::string clause = avoid_clause(set, avoid);
  // Every kind other than vocab gets the concept prompt.
  if (kind == db::CardKind::vocab)
    return {std::string(set.vocab_system), vocab_user(set, params, count, clause)};
  return {std::string(set.concept_system), concept_user(set, params, count, clause)};
}

}  // namespace zoplin::generator::prompts
