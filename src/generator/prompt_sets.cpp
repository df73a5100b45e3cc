// The released prompt sets.
#include "generator/prompt_sets.hpp"

#include <array>

namespace zoplin::generator::prompts {
namespace {

// Holds the prompt texts as constant data and hands them out, either as the whole list or as its
// last entry. Each entry is filled by position in the order of PromptSet's members; they are all
// string_views, so two swapped texts would still compile. The array size has to grow with each
// added set: a size larger than the number of entries would leave an empty set at the end, and
// current() would return it. {avoid} directly follows the last sentence of its templates because
// the avoid clause brings its own two leading newlines and is replaced by nothing when there is
// nothing to avoid.
constexpr std::array<PromptSet, 1> kReleased{{
    {
        "0.1.0",
        "You write vocabulary flashcards for a micro-learning app shown during short waits. Cards "
        "must be genuinely useful, natural, and self-contained. Output only the structured cards.",
        "Generate exactly {count} {level}-level vocabulary flashcards for someone learning "
        "{language}.\n"
        "- front: one useful {language} word or short phrase appropriate for {level} learners (no "
        "articles, no numbering).\n"
        "- back: EXACTLY three lines separated by newline characters \u2014 line 1: the meaning in "
        "{app_language} (with part of speech); line 2: one natural example sentence in "
        "{language}; line 3: that sentence translated into {app_language}.\n"
        "Mix word types (verbs, adjectives, idiomatic phrases). Prefer words that are common in "
        "real usage but often unknown at {level} level.{avoid}",
        "You write concept flashcards ('card news' style) for a professional using a "
        "micro-learning app during short waits. Explanations must be accurate, simple, and "
        "self-contained. Output only the structured cards.",
        "Generate exactly {count} flashcards teaching concepts from the following domains, spread "
        "roughly evenly across them and matching each domain's difficulty:\n"
        "{domain_lines}\n"
        "- front: the concept name (optionally with a very short hook after an em dash).\n"
        "- back: a 3-4 sentence plain-language explanation written in {app_language}. Explain "
        "why it matters, not just what it is. No bullet lists \u2014 flowing sentences.\n"
        "- domain: the slug of the domain the card belongs to ({slugs}).\n"
        "Beginner = foundational ideas; Intermediate = concepts a working practitioner should "
        "know; Advanced = deep or cutting-edge concepts.{avoid}",
        "- {label} (difficulty: {level})",
        "\n\nDo NOT generate any of these (already in the user's deck):\n{fronts}",
        "You turn real news articles into micro-learning flashcards. Use ONLY the provided "
        "title/summary \u2014 never invent facts beyond them.",
        "For EACH numbered article below, write one flashcard:\n"
        "- index: the article's number.\n"
        "- front: the headline plus a very short hook, in {language}.\n"
        "- back: a neutral 2-3 sentence summary in {language} that stands alone.\n"
        "Output one card per article, keeping its index.\n\n"
        "{articles}",
    },
}};

}  // namespace

// The span views an array with static storage, so callers may keep it for the life of the program.
std::span<const PromptSet> released() { return kReleased; }

// Relies on the newest set standing last; appending one switches the callers that use this
// default.
const PromptSet& current() { return kReleased.back(); }

}  // namespace zoplin::generator::prompts
