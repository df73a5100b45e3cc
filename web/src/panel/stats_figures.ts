// What the statistics view derives from the Stats record: durations as text, the milestones, the
// deck themes, and the geometry of the bar chart and the goal ring.
import type { DeckStats } from "../bridge/protocol";
import type { Translate } from "../i18n/translator";

// Whole minutes as "2h 5m", or "45m" below an hour.
export function formatHoursMinutes(totalMinutes: number): string {
  const minutes = Math.max(0, Math.trunc(totalMinutes));
  const hours = Math.floor(minutes / 60);
  return hours > 0 ? `${String(hours)}h ${String(minutes % 60)}m` : `${String(minutes)}m`;
}

// A wait in milliseconds, rounded to whole seconds: "2m 5s" from a minute on, else "45s"; "—"
// when there is none.
export function formatWait(ms: number | null): string {
  if (ms === null) return "—";
  const seconds = Math.max(0, Math.round(ms / 1000));
  if (seconds < 60) return `${String(seconds)}s`;
  return `${String(Math.floor(seconds / 60))}m ${String(seconds % 60)}s`;
}

export const MILESTONES = [50, 100, 250, 500, 1000, 2500, 5000] as const;

export interface MilestoneView {
  reached: number[];
  ahead: number[];
  // The first milestone above the count, with the cards still to go and the bar's fill in percent.
  next: { at: number; toGo: number; fillPct: number } | null;
}

export function milestones(lifetimeCompleted: number): MilestoneView {
  const reached = MILESTONES.filter((m) => lifetimeCompleted >= m);
  const ahead = MILESTONES.filter((m) => lifetimeCompleted < m);
  const at = ahead[0];
  return {
    reached,
    ahead,
    next:
      at === undefined
        ? null
        : { at, toGo: at - lifetimeCompleted, fillPct: Math.min(100, Math.round((lifetimeCompleted / at) * 100)) },
  };
}

const DOMAIN_DECK = "gen_domain_";

// The theme a deck's cards count under, as the key of its text.
export function deckThemeKey(deckId: string): string {
  if (deckId.startsWith(DOMAIN_DECK) && deckId !== "gen_domain_knowledge")
    return `domain.short.${deckId.slice(DOMAIN_DECK.length)}`;
  if (deckId.includes("aiml") || deckId === "gen_domain_knowledge") return "domain.short.ai_ml";
  if (deckId === "gen_news") return "chip.news";
  return "chip.vocab";
}

export interface ThemeRow {
  label: string;
  count: number;
  widthPct: number;
}

// Completed counts summed per theme text, empty themes dropped, largest first, each with its bar.
export function themeRows(decks: readonly DeckStats[], tr: Translate): ThemeRow[] {
  const sums = new Map<string, number>();
  for (const deck of decks) {
    const label = tr(deckThemeKey(deck.deck_id));
    sums.set(label, (sums.get(label) ?? 0) + deck.completed);
  }
  const rows = [...sums].filter(([, count]) => count > 0).sort((a, b) => b[1] - a[1]);
  const largest = rows[0]?.[1] ?? 1;
  return rows.map(([label, count]) => ({
    label,
    count,
    widthPct: Math.max(4, Math.round((count / largest) * 100)),
  }));
}

export interface Bar {
  label: string;
  value: number;
  heightPct: number;
}

// Bars side by side: the largest value (at least 1) is full height, none below 3 %.
export function barHeights(items: readonly { label: string; value: number }[]): Bar[] {
  const largest = Math.max(1, ...items.map((i) => i.value));
  return items.map(({ label, value }) => ({
    label,
    value,
    heightPct: Math.max(3, Math.round((value / largest) * 100)),
  }));
}

export const RING = { size: 64, radius: 28.5, stroke: 7 } as const;

export interface RingGeometry {
  circumference: number;
  // The stroke's dash offset: the circumference less the drawn arc.
  dashOffset: number;
  full: boolean;
}

export function ringGeometry(done: number, goal: number): RingGeometry {
  const circumference = 2 * Math.PI * RING.radius;
  const fraction = Math.min(1, Math.max(0, done) / Math.max(1, goal));
  return { circumference, dashOffset: circumference * (1 - fraction), full: fraction >= 1 };
}
