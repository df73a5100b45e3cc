// Numbers and dates in the interface language, never in the process locale.
import type { Language } from "../i18n/languages";

const LOCALES: Record<Language, string> = {
  german: "de-DE",
  english: "en-US",
  spanish: "es-ES",
  french: "fr-FR",
  japanese: "ja-JP",
  korean: "ko-KR",
  chinese: "zh-CN",
};

export function localeOf(language: Language): string {
  return LOCALES[language];
}

// A whole number with the language's digit grouping (5000 → "5,000" in English, "5.000" in German).
export function formatInteger(value: number, language: Language): string {
  return new Intl.NumberFormat(localeOf(language), { maximumFractionDigits: 0 }).format(value);
}

// A number with exactly one decimal in the language's form (1.5 → "1.5", "1,5" in German).
export function formatOneDecimal(value: number, language: Language): string {
  return new Intl.NumberFormat(localeOf(language), {
    minimumFractionDigits: 1,
    maximumFractionDigits: 1,
  }).format(value);
}

const ISO_DATE = /^(\d{4})-(\d{2})-(\d{2})$/;

// The calendar date at the start of a stored RFC 3339 UTC time, in the language's short form; a
// text that is no date is shown as its first ten characters.
export function formatStoredDate(stored: string, language: Language): string {
  const day = stored.slice(0, 10);
  const match = ISO_DATE.exec(day);
  if (!match) return day;
  const date = new Date(Date.UTC(Number(match[1]), Number(match[2]) - 1, Number(match[3])));
  if (Number.isNaN(date.getTime())) return day;
  return new Intl.DateTimeFormat(localeOf(language), { dateStyle: "medium", timeZone: "UTC" }).format(date);
}
