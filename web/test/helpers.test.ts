// The helpers that read outside text: safe addresses, publisher labels, chips and vocabulary backs.
import { describe, expect, it } from "vitest";
import type { ServedCard } from "../src/bridge/protocol";
import { chipLabel, splitVocabBack } from "../src/components/card_parts";
import { makeTranslator } from "../src/i18n/translator";
import { publisherLabel } from "../src/lib/publisher";
import { safeExternalUrl } from "../src/lib/safe_url";

describe("safeExternalUrl", () => {
  it.each([
    [undefined, ""],
    ["", ""],
    ["javascript:alert(1)", ""],
    ["java\nscript:alert(1)", ""],
    [" javascript:alert(1)", ""],
    ["ftp://example.com/file", ""],
    ["file:///etc/passwd", ""],
    ["data:text/html,<b>x</b>", ""],
    ["/relative/path", ""],
    ["not a url", ""],
    ["https://exa\nmple.com/a\tb", "https://example.com/ab"],
    ["https://example.com/\u0000x\u007f", "https://example.com/x"],
    ["HTTPS://Example.COM", "https://example.com/"],
    ["http://example.com/a b", "http://example.com/a%20b"],
  ])("%j → %j", (input, expected) => expect(safeExternalUrl(input)).toBe(expected));
});

describe("publisherLabel", () => {
  it.each([
    ["", null],
    [null, null],
    ["https://www.bbc.co.uk/news/x", "BBC"],
    ["https://news.abc.net.au/x", "ABC"],
    ["https://www.theguardian.com/world", "Theguardian"],
    ["https://nytimes.com/", "Nytimes"],
    ["https://ft.com/", "FT"],
    ["https://blog.example.org/", "Example"],
    ["https://www.kaist.ac.kr/", "Kaist"],
    ["https://www.korea.go.kr/", "Korea"],
    ["https://co.uk/", "CO"],
    ["http://localhost:8080/", "Localhost"],
    ["not a url", "not a url"],
  ])("%j → %j", (url, expected) => expect(publisherLabel(url)).toBe(expected));
});

const card = (over: Partial<ServedCard>): ServedCard => ({
  id: "c1",
  type: "concept",
  deck_id: "",
  front: "",
  back: "",
  source_url: null,
  category: null,
  ...over,
});

describe("chipLabel", () => {
  const en = makeTranslator("english");
  it.each([
    [card({ deck_id: "gen_domain_security" }), "Domain · Security"],
    [card({ deck_id: "gen_domain_knowledge" }), "Domain"],
    [card({ deck_id: "starter_aiml_concepts" }), "Domain · AI & ML"],
    [card({ deck_id: "gen_domain_unknown" }), "Domain · domain.short.unknown"],
    [card({ deck_id: "other" }), "Domain"],
    [card({ type: "news", category: "tech" }), "Daily News · Tech"],
    [card({ type: "news" }), "Daily News"],
    [card({ type: "vocab", deck_id: "gen_domain_security" }), "Vocab"],
  ])("%#", (c, expected) => expect(chipLabel(c, en)).toBe(expected));

  it("follows the language", () => {
    expect(chipLabel(card({ deck_id: "gen_domain_security" }), makeTranslator("korean"))).toBe(
      "도메인 · 보안",
    );
  });
});

describe("splitVocabBack", () => {
  it.each([
    ["to eat", { meaning: "to eat", example: null, translation: null }],
    ["  \n\n ", { meaning: "  \n\n ", example: null, translation: null }],
    [
      "to eat\n\n  Como pan.  \nI eat\nbread.",
      { meaning: "to eat", example: "Como pan.", translation: "I eat bread." },
    ],
    ["a\nb", { meaning: "a", example: "b", translation: null }],
  ])("%j", (back, expected) => expect(splitVocabBack(back)).toEqual(expected));
});
