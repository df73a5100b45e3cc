// Prompt texts for vocabulary and knowledge batches.
#include "generator/prompts.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "generator/capitalize.hpp"

namespace zoplin::generator::prompts {
namespace {

struct Label {
  std::string_view slug;
  std::string_view label;
};
constexpr std::array<Label, 7> kLabels{{
    {"ai_ml", "AI & Machine Learning"},
    {"software_engineering", "Software Engineering"},
    {"product", "Product Management"},
    {"startup_business", "Startup & Business"},
    {"design_ux", "Design & UX"},
    {"data_analytics", "Data & Analytics"},
    {"security", "Security"},
}};

constexpr std::string_view kVocabSystem =
    "You write vocabulary flashcards for a micro-learning app shown during short waits. Cards "
    "must be genuinely useful, natural, and self-contained. Output only the structured cards.";

constexpr std::string_view kConceptSystem =
    "You write concept flashcards ('card news' style) for a professional using a micro-learning "
    "app during short waits. Explanations must be accurate, simple, and self-contained. Output "
    "only the structured cards.";

std::string avoid_clause(const std::vector<std::string>& avoid) {
  std::vector<std::string_view> listed;
  for (const auto& front : avoid) {
    if (listed.size() == kAvoidLimit) break;
    if (front.size() <= kAvoidFrontBytes) listed.push_back(front);
  }
  if (listed.empty()) return {};
  return fmt::format("\n\nDo NOT generate any of these (already in the user's deck):\n{}",
                     fmt::join(listed, ", "));
}

std::string vocab_user(const GenParams& p, int count, const std::string& avoid) {
  std::string level = pretty(p.learning_level);
  std::string language = pretty(p.learning_language);
  std::string app_language = pretty(p.app_language);
  return fmt::format(
      "Generate exactly {0} {1}-level vocabulary flashcards for someone learning {2}.\n"
      "- front: one useful {2} word or short phrase appropriate for {1} learners (no articles, no "
      "numbering).\n"
      "- back: EXACTLY three lines separated by newline characters \u2014 line 1: the meaning in "
      "{3} (with part of speech); line 2: one natural example sentence in {2}; line 3: that "
      "sentence translated into {3}.\n"
      "Mix word types (verbs, adjectives, idiomatic phrases). Prefer words that are common in "
      "real usage but often unknown at {1} level.{4}",
      count, level, language, app_language, avoid);
}

std::string concept_user(const GenParams& p, int count, const std::string& avoid) {
  std::vector<std::string> lines;
  for (const auto& slug : p.domain_topics) {
    auto level = p.domain_levels.find(slug);
    lines.push_back(
        fmt::format("- {} (difficulty: {})", domain_label(slug),
                    pretty(level == p.domain_levels.end() ? "intermediate" : level->second)));
  }
  return fmt::format(
      "Generate exactly {0} flashcards teaching concepts from the following domains, spread "
      "roughly evenly across them and matching each domain's difficulty:\n"
      "{1}\n"
      "- front: the concept name (optionally with a very short hook after an em dash).\n"
      "- back: a 3-4 sentence plain-language explanation written in {2}. Explain why it matters, "
      "not just what it is. No bullet lists \u2014 flowing sentences.\n"
      "- domain: the slug of the domain the card belongs to ({3}).\n"
      "Beginner = foundational ideas; Intermediate = concepts a working practitioner should know; "
      "Advanced = deep or cutting-edge concepts.{4}",
      count, fmt::join(lines, "\n"), pretty(p.app_language), fmt::join(p.domain_topics, ", "),
      avoid);
}

}  // namespace

std::string_view domain_label(std::string_view slug) {
  for (const auto& entry : kLabels)
    if (entry.slug == slug) return entry.label;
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
                                          const std::vector<std::string>& avoid) {
  std::string clause = avoid_clause(avoid);
  if (kind == db::CardKind::vocab)
    return {std::string(kVocabSystem), vocab_user(params, count, clause)};
  return {std::string(kConceptSystem), concept_user(params, count, clause)};
}

}  // namespace zoplin::generator::prompts
