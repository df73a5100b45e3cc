// Values the panel and onboarding read from the settings map, each with its fallback, and the
// fixed lists their menus and chips offer.
import type { DisplayInfo, Json, Settings } from "../bridge/protocol";
import { normalizeLanguage, type Language } from "../i18n/languages";

export const POSITIONS = ["bottom_right", "bottom_left", "top_right", "top_left"] as const;
export const LEVELS = ["beginner", "intermediate", "advanced"] as const;
export const DOMAINS = [
  "ai_ml",
  "software_engineering",
  "product",
  "startup_business",
  "design_ux",
  "data_analytics",
  "security",
] as const;
export const NEWS_CATEGORIES = ["ai_dev", "tech", "business", "world", "science", "design"] as const;

export type Source = "claude_code" | "codex";

function strings(value: Json | undefined): string[] | null {
  return Array.isArray(value) ? value.filter((v): v is string => typeof v === "string") : null;
}

export const isLight = (s: Settings) => s["theme"] === "light";
export const languageOf = (s: Settings): Language => normalizeLanguage(s["app_language"]);
export const domainsOf = (s: Settings) => strings(s["domain_topics"]) ?? [];
export const categoriesOf = (s: Settings) => strings(s["news_categories"]) ?? [];
export const sourcesOf = (s: Settings) => strings(s["enabled_sources"]) ?? ["claude_code"];

export function domainLevelsOf(s: Settings): { [slug: string]: Json } {
  const value = s["domain_levels"];
  return typeof value === "object" && value !== null && !Array.isArray(value) ? value : {};
}

export function levelOf(levels: { [slug: string]: Json }, slug: string): string {
  const level = levels[slug];
  return typeof level === "string" ? level : "intermediate";
}

export function triggerDelayOf(s: Settings): number {
  const value = s["trigger_delay_sec"];
  return typeof value === "number" && Number.isFinite(value) ? value : 0;
}

// A chip's list after a click: the value removed when present, appended when absent.
export function toggled(list: readonly string[], value: string): string[] {
  return list.includes(value) ? list.filter((v) => v !== value) : [...list, value];
}

// A stored list can hold values this build does not offer (a store edited by hand or written by
// another version). The program refuses a list holding one, so every write keeps only the offered
// values; the others are shown apart, to be removed.
export const offered = (list: readonly string[], values: readonly string[]) =>
  list.filter((v) => values.includes(v));
export const unoffered = (list: readonly string[], values: readonly string[]) =>
  list.filter((v) => !values.includes(v));

// The levels of offered domains that hold an offered level: what a levels write may carry.
export function offeredLevels(levels: { [slug: string]: Json }): { [slug: string]: Json } {
  const out: { [slug: string]: Json } = {};
  for (const [slug, level] of Object.entries(levels))
    if ((DOMAINS as readonly string[]).includes(slug) && (LEVELS as readonly string[]).includes(level as string))
      out[slug] = level;
  return out;
}

// A source list with the source switched on (moved to the end) or off.
export function withSource(list: readonly string[], source: Source, on: boolean): string[] {
  const rest = list.filter((v) => v !== source);
  return on ? [...rest, source] : rest;
}

// The display the menu shows: the stored one when connected, else the primary, else none.
export function shownDisplay(s: Settings, displays: readonly DisplayInfo[]): string {
  const stored = s["overlay_display"];
  if (typeof stored === "string" && displays.some((d) => d.id === stored)) return stored;
  return displays.find((d) => d.is_primary)?.id ?? "";
}

// The hint under a generation error: a certificate problem, a network problem, or none.
export function generationHintKey(error: string): string | null {
  const text = error.toLowerCase();
  if (["certificate", "unknownissuer", "tls", "ssl"].some((w) => text.includes(w))) return "health.gen.tls";
  if (["dns", "connect", "timed out", "timeout"].some((w) => text.includes(w))) return "health.gen.net";
  return null;
}
