// The translator and the dictionaries: fallbacks, placeholders, and each language's coverage.
import { describe, expect, it } from "vitest";
import { en } from "../src/i18n/en";
import { LANGUAGES, normalizeLanguage, type Language } from "../src/i18n/languages";
import { DICTIONARIES, fill, makeTranslator } from "../src/i18n/translator";

const KEYS = `tab.settings tab.stats tab.saved loading section.general section.cards section.access
section.about general.trigger general.trigger.sub general.position general.position.sub
general.launch general.launch.sub general.autoupdate general.autoupdate.sub general.theme
general.theme.sub theme.dark theme.light general.display general.display.sub general.applang
general.applang.sub pos.bottom_right pos.bottom_left pos.top_right pos.top_left cards.intro
mode.domain mode.domain.sub mode.domain.topics mode.domain.levels mode.news mode.news.sub
mode.news.topics mode.lang mode.lang.sub mode.lang.language mode.lang.level level.beginner
level.intermediate level.advanced domain.ai_ml domain.software_engineering domain.product
domain.startup_business domain.design_ux domain.data_analytics domain.security domain.short.ai_ml
domain.short.software_engineering domain.short.product domain.short.startup_business
domain.short.design_ux domain.short.data_analytics domain.short.security news.ai_dev news.tech
news.business news.world news.science news.design access.intro access.claude access.claude.sub
access.codex access.codex.sub access.hookon access.hookoff access.blocked access.blocked.sub
health.daemon health.gen health.gen.tls health.gen.net health.hook health.update health.nosessions health.copy
health.copied health.copyfail remote.title remote.sub remote.show remote.hide remote.copy remote.copied
remote.step1 remote.step2 remote.note onb.skip onb.continue onb.start onb.set onb.set.sub
onb.noagent onb.noagent.sub onb.connected onb.inuse onb.whatwedid onb.watching onb.manual
onb.manual.1 onb.manual.2 onb.manual.3 onb.cards onb.cards.sub onb.lang.sub onb.domain.sub
onb.news.sub onb.learning onb.domains onb.depth onb.categories onb.ready onb.ready.sub onb.know
onb.know.1 onb.know.2 saved.empty saved.delete common.copy common.copied common.open
about.version about.check about.checking about.install about.installing about.installfail
about.uptodate about.available about.checkfail about.contact about.contact.sub about.write
stats.streak stats.streakAlive stats.streakPending stats.goalRing stats.lifetime stats.cardsToday
stats.reclaimedToday stats.starvation stats.milestones stats.toNext stats.byTheme stats.noThemes
stats.waitDist stats.waitDistSub stats.weekMin stats.weekMinSub stats.noWaits stats.loading
ready.line ready.go overlay.waiting card.refilling card.tapReveal card.tapSummary card.tapNext
card.reviewing card.save card.saved chip.vocab chip.concept chip.news`.split(/\s+/);

const DOMAIN_NAMES = KEYS.filter((k) => /^domain\.[a-z_]+$/.test(k));
const SECTIONS = KEYS.filter((k) => /^(health|remote|onb)\./.test(k));

// The keys each language leaves to English.
const UNTRANSLATED: Record<Exclude<Language, "english">, string[]> = {
  korean: [...DOMAIN_NAMES, "domain.short.ai_ml", "access.claude", "access.codex"],
  spanish: ["access.claude", ...SECTIONS],
  chinese: ["access.claude", ...SECTIONS],
  french: ["access.claude", ...SECTIONS, ...DOMAIN_NAMES, "access.codex"],
  japanese: ["access.claude", ...SECTIONS, ...DOMAIN_NAMES, "access.codex", "domain.short.ai_ml"],
  german: ["access.claude", ...SECTIONS, ...DOMAIN_NAMES, "access.codex", "domain.short.ai_ml"],
};

const placeholders = (text: string) => [...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();

describe("dictionaries", () => {
  it("English has exactly the 168 keys, none empty", () => {
    expect(KEYS).toHaveLength(168);
    expect(Object.keys(en).sort()).toEqual([...KEYS].sort());
    for (const key of KEYS) expect(en[key as keyof typeof en].trim(), key).not.toBe("");
  });

  it.each(Object.entries(UNTRANSLATED))("%s translates every key but its own exceptions", (lang, left) => {
    const own = Object.keys(DICTIONARIES[lang as Language]).sort();
    expect(own).toEqual(KEYS.filter((k) => !left.includes(k)).sort());
  });

  it("every translation keeps the English placeholders and is not empty", () => {
    for (const [lang, dictionary] of Object.entries(DICTIONARIES))
      for (const [key, text] of Object.entries(dictionary)) {
        expect(text.trim(), `${lang} ${key}`).not.toBe("");
        expect(placeholders(text), `${lang} ${key}`).toEqual(placeholders(en[key as keyof typeof en]));
      }
  });

  it("names no other system's desktop and no host where they must not", () => {
    for (const [lang, dictionary] of Object.entries(DICTIONARIES))
      for (const [key, text] of Object.entries(dictionary)) {
        expect(text, `${lang} ${key}`).not.toMatch(/\bMac\b|menu bar|Dock|Finder/);
        if (key === "health.gen.net" || key === "about.installfail")
          expect(text, `${lang} ${key}`).not.toMatch(/https?:|\.\w{2,}\//);
      }
    expect(en["onb.know.1"]).toBe("Zoplin lives in the system tray and has no taskbar entry.");
    expect(en["remote.step1"]).toContain("on this computer");
  });

  it("lists the seven languages in menu order", () => {
    expect(LANGUAGES.map(([id]) => id)).toEqual([
      "german", "english", "spanish", "french", "japanese", "korean", "chinese",
    ]);
  });
});

describe("normalizeLanguage", () => {
  it.each([
    ["korean", "korean"],
    ["chinese", "chinese"],
    ["Korean", "english"],
    ["klingon", "english"],
    ["", "english"],
    [undefined, "english"],
    [null, "english"],
    [42, "english"],
  ])("%s → %s", (value, expected) => expect(normalizeLanguage(value)).toBe(expected));
});

describe("tr", () => {
  it("falls back to English, then to the key", () => {
    const ko = makeTranslator("korean");
    expect(ko("card.save")).toBe("🔖 나중에 보기");
    expect(ko("domain.security")).toBe("Security");
    expect(ko("access.claude")).toBe("Claude Code");
    expect(makeTranslator("klingon")("card.tapNext")).toBe("Tap for next");
    expect(makeTranslator("german")("no.such.key")).toBe("no.such.key");
    // Object's own properties are not keys.
    expect(makeTranslator("english")("constructor")).toBe("constructor");
  });

  it("fills every occurrence, leaves unknown placeholders, and inserts values literally", () => {
    const tr = makeTranslator("english");
    expect(tr("stats.toNext", { n: 12 })).toBe("12 cards to the next badge");
    expect(tr("stats.waitDistSub", { n: 3 })).toBe("Last 7 days · 3 waits · median {m}");
    expect(fill("{a}-{a}-{b}", { a: "x" })).toBe("x-x-{b}");
    for (const hostile of ["$&", "$'", "$`", "$1", "$$"])
      expect(tr("ready.line", { name: `my${hostile}proj` })).toBe(`✅ my${hostile}proj ready`);
  });
});
