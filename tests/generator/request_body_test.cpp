// The request body of a card batch, byte for byte: it is the interface the web service reads.
#include <gtest/gtest.h>

#include "generator/batch.hpp"

namespace zoplin::test {
namespace {

// Prompt line feeds appear as the two characters \n of JSON text.
const char* const kVocabBody =
    R"~({"max_tokens":8000,"messages":[{"content":"You write vocabulary flashcards for a mic)~"
    R"~(ro-learning app shown during short waits. Cards must be genuinely useful, natural, a)~"
    R"~(nd self-contained. Output only the structured cards.","role":"system"},{"content":"G)~"
    R"~(enerate exactly 20 Intermediate-level vocabulary flashcards for someone learning Eng)~"
    R"~(lish.\n- front: one useful English word or short phrase appropriate for Intermediate)~"
    R"~( learners (no articles, no numbering).\n- back: EXACTLY three lines separated by new)~"
    R"~(line characters — line 1: the meaning in English (with part of speech); line 2: one )~"
    R"~(natural example sentence in English; line 3: that sentence translated into English.\)~"
    R"~(nMix word types (verbs, adjectives, idiomatic phrases). Prefer words that are common)~"
    R"~( in real usage but often unknown at Intermediate level.","role":"user"}],"model":"go)~"
    R"~(ogle/gemini-2.5-flash-lite","response_format":{"json_schema":{"name":"card_batch","s)~"
    R"~(chema":{"additionalProperties":false,"properties":{"cards":{"items":{"additionalProp)~"
    R"~(erties":false,"properties":{"back":{"type":"string"},"front":{"type":"string"}},"req)~"
    R"~(uired":["front","back"],"type":"object"},"type":"array"}},"required":["cards"],"type)~"
    R"~(":"object"},"strict":true},"type":"json_schema"}})~";

// Each piece is cut at a fixed width, even inside a word or an escape, and adjacent literals join
// with nothing between them. "sentences.\" at the end of one piece and "n- domain" at the start of
// the next therefore make one \n. Object keys stand in sorted order (back, domain, front), while
// arrays keep the order they were built in, so "required" reads front, back, domain.
const char* const kConceptBody =
    R"~({"max_tokens":8000,"messages":[{"content":"You write concept flashcards ('card news')~"
    R"~( style) for a professional using a micro-learning app during short waits. Explanatio)~"
    R"~(ns must be accurate, simple, and self-contained. Output only the structured cards.",)~"
    R"~("role":"system"},{"content":"Generate exactly 20 flashcards teaching concepts from t)~"
    R"~(he following domains, spread roughly evenly across them and matching each domain's d)~"
    R"~(ifficulty:\n- AI & Machine Learning (difficulty: Intermediate)\n- Security (difficul)~"
    R"~(ty: Intermediate)\n- front: the concept name (optionally with a very short hook afte)~"
    R"~(r an em dash).\n- back: a 3-4 sentence plain-language explanation written in English)~"
    R"~(. Explain why it matters, not just what it is. No bullet lists — flowing sentences.\)~"
    R"~(n- domain: the slug of the domain the card belongs to (ai_ml, security).\nBeginner =)~"
    R"~( foundational ideas; Intermediate = concepts a working practitioner should know; Adv)~"
    R"~(anced = deep or cutting-edge concepts.\n\nDo NOT generate any of these (already in t)~"
    R"~(he user's deck):\nRAG","role":"user"}],"model":"m","response_format":{"json_schema":)~"
    R"~({"name":"card_batch","schema":{"additionalProperties":false,"properties":{"cards":{")~"
    R"~(items":{"additionalProperties":false,"properties":{"back":{"type":"string"},"domain")~"
    R"~(:{"enum":["ai_ml","security"],"type":"string"},"front":{"type":"string"}},"required")~"
    R"~(:["front","back","domain"],"type":"object"},"type":"array"}},"required":["cards"],"t)~"
    R"~(ype":"object"},"strict":true},"type":"json_schema"}})~";

// Only domain_topics is passed in. The Intermediate level and the English wording in both expected
// bodies do not come from this object, so a change to what is assumed for absent settings breaks
// both tests.
generator::GenParams params_with_two_domains() {
  return generator::GenParams::from_settings(
      {{"domain_topics", json::array({"ai_ml", "security"})}});
}

// The parameters name two domains although the kind is vocab, so this also shows that domains
// leave no trace in a vocabulary body: no "domain" property, no enum and no slug in the prompt.
// With an empty avoid list the "Do NOT generate" clause is left out altogether.
TEST(RequestBody, VocabularyGolden) {
  auto body = generator::request_body("google/gemini-2.5-flash-lite", db::CardKind::vocab,
                                      params_with_two_domains(), 20, {});
  // The dumped text is compared, not a parsed value, so key order, spacing and escaping count as
  // well. The dash in the prompt, for example, has to stay a raw character.
  EXPECT_EQ(util::jsonx::dump(body), kVocabBody);
}

// Each slug appears in two forms: the prompt lists ai_ml under its title "AI & Machine Learning",
// while the schema's enum keeps ai_ml itself, in the order of the settings. "RAG" follows the
// avoid clause on a line of its own, and the model name is passed through as given.
TEST(RequestBody, ConceptGoldenWithDomainEnumAndAvoidClause) {
  auto body =
      generator::request_body("m", db::CardKind::domain, params_with_two_domains(), 20, {"RAG"});
  EXPECT_EQ(util::jsonx::dump(body), kConceptBody);
}

}  // namespace
}  // namespace zoplin::test
