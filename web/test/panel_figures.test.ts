// The panel's figures: durations, numbers in the interface language, milestones, deck themes and
// the geometry of the bar chart and the goal ring.
import { describe, expect, it } from "vitest";
import { makeTranslator } from "../src/i18n/translator";
import { formatInteger, formatOneDecimal, formatStoredDate } from "../src/lib/locale";
import {
  barHeights,
  deckThemeKey,
  formatHoursMinutes,
  formatWait,
  milestones,
  ringGeometry,
  themeRows,
} from "../src/panel/stats_figures";

describe("durations", () => {
  it.each([
    [0, "0m"],
    [45, "45m"],
    [60, "1h 0m"],
    [125, "2h 5m"],
    [6001, "100h 1m"],
  ])("%i minutes read %s", (minutes, text) => {
    expect(formatHoursMinutes(minutes)).toBe(text);
  });

  it.each([
    [null, "—"],
    [400, "0s"],
    [500, "1s"],
    [59_400, "59s"],
    [59_600, "1m 0s"],
    [125_400, "2m 5s"],
    [3_600_000, "60m 0s"],
  ])("a wait of %s ms reads %s", (ms, text) => {
    expect(formatWait(ms)).toBe(text);
  });
});

describe("numbers and dates in the interface language", () => {
  it.each([
    ["english", 5000, "5,000"],
    ["german", 5000, "5.000"],
    ["french", 1_234_567, "1\u202f234\u202f567"],
    ["japanese", 2500, "2,500"],
  ] as const)("%s groups %i as %s", (language, value, text) => {
    expect(formatInteger(value, language)).toBe(text);
  });

  it("writes one decimal with the language's separator", () => {
    expect(formatOneDecimal(1.234, "english")).toBe("1.2");
    expect(formatOneDecimal(1.25, "german")).toBe("1,3");
    expect(formatOneDecimal(0, "french")).toBe("0,0");
  });

  it("shows the stored day in the language, and an unreadable stamp as its first ten characters", () => {
    expect(formatStoredDate("2026-03-05T23:59:00Z", "english")).toBe("Mar 5, 2026");
    expect(formatStoredDate("2026-03-05T23:59:00Z", "german")).toBe("05.03.2026");
    expect(formatStoredDate("yesterday at noon", "english")).toBe("yesterday ");
  });
});

describe("milestones", () => {
  it("120 completed: two reached, 130 to the next at 250, the bar at 48 %", () => {
    const m = milestones(120);
    expect(m.reached).toEqual([50, 100]);
    expect(m.next).toEqual({ at: 250, toGo: 130, fillPct: 48 });
  });

  it("none yet, exactly on one, and past the last", () => {
    expect(milestones(0).next).toEqual({ at: 50, toGo: 50, fillPct: 0 });
    expect(milestones(100).reached).toEqual([50, 100]);
    expect(milestones(100).next?.at).toBe(250);
    const done = milestones(5000);
    expect(done.ahead).toEqual([]);
    expect(done.next).toBeNull();
  });
});

describe("deck themes", () => {
  const tr = makeTranslator("english");

  it.each([
    ["gen_domain_security", "domain.short.security"],
    ["gen_domain_knowledge", "domain.short.ai_ml"],
    ["starter_aiml_concepts", "domain.short.ai_ml"],
    ["gen_news", "chip.news"],
    ["starter_spanish", "chip.vocab"],
  ])("%s counts under %s", (deck, key) => {
    expect(deckThemeKey(deck)).toBe(key);
  });

  it("sums per theme text, drops empty themes, sorts largest first, bars at least 4 %", () => {
    const deck = (deck_id: string, completed: number) => ({ deck_id, deck_name: deck_id, completed, skipped: 0, done_pct: 0 });
    const rows = themeRows(
      [deck("gen_domain_knowledge", 30), deck("starter_aiml_concepts", 70), deck("gen_news", 1), deck("starter_fr", 0), deck("gen_domain_security", 40)],
      tr,
    );
    expect(rows).toEqual([
      { label: "AI & ML", count: 100, widthPct: 100 },
      { label: "Security", count: 40, widthPct: 40 },
      { label: "Daily News", count: 1, widthPct: 4 },
    ]);
    expect(themeRows([deck("starter_fr", 0)], tr)).toEqual([]);
  });
});

describe("chart geometry", () => {
  it("the largest bar is full height, none below 3 %, all-zero bars stay at the floor", () => {
    const bars = barHeights([
      { label: "a", value: 0 },
      { label: "b", value: 1 },
      { label: "c", value: 50 },
      { label: "d", value: 200 },
    ]);
    expect(bars.map((b) => b.heightPct)).toEqual([3, 3, 25, 100]);
    expect(barHeights([{ label: "a", value: 0 }])[0]?.heightPct).toBe(3);
    expect(barHeights([{ label: "a", value: 1 }])[0]?.heightPct).toBe(100);
  });

  it("the ring's arc covers done over goal, capped at the full circle", () => {
    const c = 2 * Math.PI * 28.5;
    expect(ringGeometry(0, 10)).toEqual({ circumference: c, dashOffset: c, full: false });
    expect(ringGeometry(5, 10).dashOffset).toBeCloseTo(c / 2);
    expect(ringGeometry(12, 10)).toEqual({ circumference: c, dashOffset: 0, full: true });
    // A goal of 0 counts as 1: one card fills it.
    expect(ringGeometry(1, 0).full).toBe(true);
  });
});
