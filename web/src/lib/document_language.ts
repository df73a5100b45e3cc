// The document's language follows the interface language, so that the stylesheet's rules by
// language apply (Korean wraps at spaces only) and the engine hyphenates and shapes text for it.
import { useLayoutEffect } from "preact/hooks";
import { normalizeLanguage } from "../i18n/languages";
import { localeOf } from "./locale";

export function useDocumentLanguage(language: unknown): void {
  const lang = localeOf(normalizeLanguage(language));
  // Before the page measures itself (layout effects run in order), so its height is the one drawn.
  useLayoutEffect(() => {
    document.documentElement.lang = lang;
  }, [lang]);
}
