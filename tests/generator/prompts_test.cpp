// Generation parameters from settings, the capitalisation rule and the exact prompt texts.
#include "generator/prompts.hpp"

#include <gtest/gtest.h>

#include "generator/capitalize.hpp"

namespace zoplin::test {
namespace {

using generator::GenParams;
using settings::SettingsMap;

// Settings become GenParams, and prompts::build turns these, a card kind, a count and the fronts
// to avoid into a system and a user text. Values of the wrong type or unknown slugs are dropped
// while the settings are read, so the prompts see usable values or defaults. Names are capitalised
// only when the text is built; the parameters keep the spelling of the settings. The prompts are
// compared word for word, so a change of wording must be made here too.
TEST(GenParams, EachKeyFallsBackOnItsOwn) {
  GenParams defaults = GenParams::from_settings({});
  EXPECT_EQ(defaults.learning_language, "english");
  EXPECT_EQ(defaults.learning_level, "intermediate");
  EXPECT_EQ(defaults.app_language, "english");
  EXPECT_EQ(defaults.domain_topics, (std::vector<std::string>{"ai_ml", "software_engineering"}));
  EXPECT_TRUE(defaults.domain_levels.empty());

  struct Case {
    json topics;
    std::vector<std::string> expected;
  };
  // A list loses its unusable entries one by one: 7 is no string, and " ai_ml " and "AI_ML" match
  // no slug because nothing is trimmed or lowercased. The default steps in when the setting is not
  // a list or nothing is left of it.
  const Case cases[] = {
      {json::array(), {"ai_ml", "software_engineering"}},
      {json::array({1, 2}), {"ai_ml", "software_engineering"}},
      {"security", {"ai_ml", "software_engineering"}},
      {json::array({"security", 7}), {"security"}},
      // Topics this build has no label for are left out; none left is the default.
      {json::array({"security", "quantum", " ai_ml ", "AI_ML"}), {"security"}},
      {json::array({"b", "a"}), {"ai_ml", "software_engineering"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(GenParams::from_settings({{"domain_topics", c.topics}}).domain_topics, c.expected)
        << c.topics;

  // An empty string is still a string and is kept, while the number 3 falls back to the default
  // level. Of the domain levels one survives: ai_ml has a number, quantum is no known domain and
  // "expert" is not an accepted level.
  GenParams p = GenParams::from_settings({{"learning_language", ""},
                                          {"learning_level", 3},
                                          {"app_language", " Korean"},
                                          {"domain_levels",
                                           {{"ai_ml", 3},
                                            {"security", "advanced"},
                                            {"quantum", "advanced"},
                                            {"design_ux", "expert"}}}});
  EXPECT_EQ(p.learning_language, "");
  EXPECT_EQ(p.learning_level, "intermediate");
  EXPECT_EQ(p.app_language, " Korean");
  EXPECT_EQ(p.domain_levels, (std::map<std::string, std::string>{{"security", "advanced"}}));
  // A list where an object is expected gives no levels instead of an error.
  EXPECT_TRUE(GenParams::from_settings({{"domain_levels", json::array()}}).domain_levels.empty());
}

TEST(Capitalize, FullUpperCaseMappingOfTheFirstCharacterOnly) {
  // The rest of the word is left alone, so eNGLISH becomes ENGLISH. One character can turn into
  // two, as with ß and ŉ, and ǆ takes its upper case form, not the title case one. A byte that is
  // not valid UTF-8 passes unchanged; its literal is split because a, b and c would otherwise be
  // read as further hex digits of \xff.
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"english", "English"},
      {"English", "English"},
      {"eNGLISH", "ENGLISH"},
      {"ßpanish", "SSpanish"},
      {"éclair", "Éclair"},
      {"ǆungla", "Ǆungla"},
      {"ŉx", "ʼNx"},
      {"日本語", "日本語"},
      {" spanish", " spanish"},
      {"\xff"
       "abc",
       "\xff"
       "abc"},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(generator::capitalize(in), out) << in;
    // The prompts' own helper must follow the same rule, so both run through one table.
    EXPECT_EQ(generator::prompts::pretty(in), out) << in;
  }
}

TEST(DomainLabel, KnownSlugsAndTheFallback) {
  EXPECT_EQ(generator::prompts::domain_label("ai_ml"), "AI & Machine Learning");
  EXPECT_EQ(generator::prompts::domain_label("startup_business"), "Startup & Business");
  EXPECT_EQ(generator::prompts::domain_label("design_ux"), "Design & UX");
  EXPECT_EQ(generator::prompts::domain_label("data_analytics"), "Data & Analytics");
  EXPECT_EQ(generator::prompts::domain_label("product"), "Product Management");
  EXPECT_EQ(generator::prompts::domain_label("security"), "Security");
  // Slugs are case-sensitive, so "Security" is unknown and gets the fallback label.
  EXPECT_EQ(generator::prompts::domain_label("Security"), "Software Engineering");
  EXPECT_EQ(generator::prompts::domain_label("quantum"), "Software Engineering");
  // Only the labelled slugs are known; the fallback label is not a domain of its own.
  EXPECT_EQ(generator::prompts::known_domains().size(), 7u);
  // An unknown slug gets a label as well, so the label cannot tell whether a slug is known; this
  // function does.
  EXPECT_TRUE(generator::prompts::known_domain("data_analytics"));
  EXPECT_FALSE(generator::prompts::known_domain("quantum"));
  EXPECT_FALSE(generator::prompts::known_domain("Security"));
}

const char* const kVocabSystem =
    "You write vocabulary flashcards for a micro-learning app shown during short waits. Cards "
    "must be genuinely useful, natural, and self-contained. Output only the structured cards.";

TEST(Prompts, VocabularyGoldenTexts) {
  GenParams p = GenParams::from_settings({{"learning_language", "spanish"},
                                          {"learning_level", "advanced"},
                                          {"app_language", "korean"}});
  // The empty last argument is the list of fronts to avoid; the text then ends with the
  // instructions, with no clause after them.
  auto [system, user] = generator::prompts::build(db::CardKind::vocab, p, 20, {});
  EXPECT_EQ(system, kVocabSystem);
  // The language and level settings are lower case; their capitals here come from building the
  // prompt. The bytes \xe2\x80\x94 are an em dash in UTF-8.
  EXPECT_EQ(user,
            "Generate exactly 20 Advanced-level vocabulary flashcards for someone learning "
            "Spanish.\n"
            "- front: one useful Spanish word or short phrase appropriate for Advanced learners "
            "(no articles, no numbering).\n"
            "- back: EXACTLY three lines separated by newline characters \xe2\x80\x94 line 1: the "
            "meaning in Korean (with part of speech); line 2: one natural example sentence in "
            "Spanish; line 3: that sentence translated into Korean.\n"
            "Mix word types (verbs, adjectives, idiomatic phrases). Prefer words that are common "
            "in real usage but often unknown at Advanced level.");

  // Fronts are values, never templates: braces in them stay as they are.
  auto with_avoid =
      generator::prompts::build(db::CardKind::vocab, p, 7, {"hola", " Adiós ", "a, b", "{level}}"})
          .second;
  EXPECT_TRUE(with_avoid.starts_with("Generate exactly 7 Advanced-level"));
  // Fronts are joined with a comma and a space and otherwise left as they are: " Adiós " keeps its
  // spaces, and "a, b" looks like two entries.
  EXPECT_TRUE(with_avoid.ends_with(
      "unknown at Advanced level.\n\nDo NOT generate any of these (already in the user's deck):"
      "\nhola,  Adiós , a, b, {level}}"))
      << with_avoid;

  GenParams empty = GenParams::from_settings({{"learning_language", ""}});
  auto blank = generator::prompts::build(db::CardKind::vocab, empty, 20, {}).second;
  // The empty language kept from the settings shows as a missing word, here as two spaces in a
  // row.
  EXPECT_NE(blank.find("someone learning .\n- front: one useful  word"), std::string::npos);
  EXPECT_NE(blank.find("example sentence in ; line 3"), std::string::npos);
}

// The store hands over its 60 newest fronts, whatever their length: a front too long to list is
// left out whole, and no more than 60 are listed, so the request stays within what the web
// service accepts.
TEST(Prompts, TheAvoidClauseListsAtMostSixtyFrontsOfBoundedLength) {
  std::vector<std::string> avoid;
  for (int i = 0; i < 70; ++i) avoid.push_back("front " + std::to_string(i));
  // One byte over the limit, so this front must vanish; the next one is exactly at the limit and
  // must stay.
  avoid[1] = std::string(generator::prompts::kAvoidFrontBytes + 1, 'x');
  avoid[2] = std::string(generator::prompts::kAvoidFrontBytes, 'y');
  auto user = generator::prompts::build(db::CardKind::vocab, {}, 20, avoid).second;
  const std::string marker = "(already in the user's deck):\n";
  auto listed = user.substr(user.find(marker) + marker.size());
  EXPECT_TRUE(listed.starts_with("front 0, " + avoid[2] + ", front 3, ")) << listed.substr(0, 40);
  // The front left out does not use up a place: 0 and 2 to 60 make sixty entries, so the last is
  // front 60, not front 59.
  EXPECT_TRUE(listed.ends_with(", front 60")) << listed.substr(listed.size() - 40);
  // No other listed front contains an x, so a single one would mean that the long front had been
  // shortened instead of left out.
  EXPECT_EQ(listed.find('x'), std::string::npos);
  // Nothing left to list: no clause at all.
  EXPECT_EQ(generator::prompts::build(db::CardKind::vocab, {}, 20, {avoid[1]}).second.find(marker),
            std::string::npos);
}

TEST(Prompts, KnowledgeGoldenTexts) {
  // The level 3 for ai_ml is dropped and software_engineering has none, so both appear as
  // Intermediate below.
  GenParams p = GenParams::from_settings(
      {{"domain_topics", json::array({"ai_ml", "security", "software_engineering"})},
       {"domain_levels", {{"ai_ml", 3}, {"security", "advanced"}}},
       {"app_language", "german"}});
  auto [system, user] = generator::prompts::build(db::CardKind::domain, p, 20, {});
  EXPECT_EQ(system,
            "You write concept flashcards ('card news' style) for a professional using a "
            "micro-learning app during short waits. Explanations must be accurate, simple, and "
            "self-contained. Output only the structured cards.");
  // The domains keep the order of the setting. Their labels are for reading, but the last
  // instruction lists the slugs, because the answer's domain field is to hold a slug.
  EXPECT_EQ(user,
            "Generate exactly 20 flashcards teaching concepts from the following domains, spread "
            "roughly evenly across them and matching each domain's difficulty:\n"
            "- AI & Machine Learning (difficulty: Intermediate)\n"
            "- Security (difficulty: Advanced)\n"
            "- Software Engineering (difficulty: Intermediate)\n"
            "- front: the concept name (optionally with a very short hook after an em dash).\n"
            "- back: a 3-4 sentence plain-language explanation written in German. Explain why it "
            "matters, not just what it is. No bullet lists \xe2\x80\x94 flowing sentences.\n"
            "- domain: the slug of the domain the card belongs to (ai_ml, security, "
            "software_engineering).\n"
            "Beginner = foundational ideas; Intermediate = concepts a working practitioner should "
            "know; Advanced = deep or cutting-edge concepts.");

  // Knowledge cards get the same avoid clause as vocabulary, after the explanation of the levels.
  auto avoided = generator::prompts::build(db::CardKind::domain, p, 20, {"RAG", "XSS"}).second;
  EXPECT_TRUE(avoided.ends_with(
      "cutting-edge concepts.\n\nDo NOT generate any of these (already in the user's deck):\n"
      "RAG, XSS"));
  // Every kind but vocab is asked for knowledge cards.
  EXPECT_EQ(generator::prompts::build(db::CardKind::news, p, 20, {}).first, system);
}

}  // namespace
}  // namespace zoplin::test
