// The interface languages in menu order, with the name each shows in the menus.
export const LANGUAGES = [
  ["german", "Deutsch"],
  ["english", "English"],
  ["spanish", "Español"],
  ["french", "Français"],
  ["japanese", "日本語"],
  ["korean", "한국어"],
  ["chinese", "中文"],
] as const;

export type Language = (typeof LANGUAGES)[number][0];

const ids: readonly string[] = LANGUAGES.map(([id]) => id);

// The value when it names an interface language, else English (a missing value too).
export function normalizeLanguage(value: unknown): Language {
  return typeof value === "string" && ids.includes(value) ? (value as Language) : "english";
}
