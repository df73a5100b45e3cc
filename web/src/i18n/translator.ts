// The translator: a key looked up in the chosen language, then in English, then the key itself,
// with its {name} placeholders filled in.
import { de } from "./de";
import { en, type Dictionary, type Key } from "./en";
import { es } from "./es";
import { fr } from "./fr";
import { ja } from "./ja";
import { ko } from "./ko";
import { normalizeLanguage, type Language } from "./languages";
import { zh } from "./zh";

export type Vars = Record<string, string | number>;
// Keys are texts: chips and menus build them from slugs ("news." + category).
export type Translate = (key: string, vars?: Vars) => string;

export const DICTIONARIES: Record<Language, Dictionary> = {
  german: de,
  english: en,
  spanish: es,
  french: fr,
  japanese: ja,
  korean: ko,
  chinese: zh,
};

function lookup(dictionary: Dictionary, key: string): string | undefined {
  return Object.hasOwn(dictionary, key) ? dictionary[key as Key] : undefined;
}

// Every occurrence of each placeholder, replaced by split and join: a value is inserted as it is,
// so "$&" or "$'" in a project name stays literal (a replace with a string would expand them).
export function fill(text: string, vars?: Vars): string {
  if (!vars) return text;
  let out = text;
  for (const [name, value] of Object.entries(vars)) out = out.split(`{${name}}`).join(String(value));
  return out;
}

export function makeTranslator(language: unknown): Translate {
  const dictionary = DICTIONARIES[normalizeLanguage(language)];
  return (key, vars) => fill(lookup(dictionary, key) ?? lookup(en, key) ?? key, vars);
}
