// The tab bar drawn on every view: the selected tab underlined in violet, the others dim.
import type { Translate } from "../i18n/translator";

export const TABS = ["settings", "stats", "saved"] as const;

export interface Props {
  view: string;
  tr: Translate;
  onSelect: (view: string) => void;
}

export function TabBar({ view, tr, onSelect }: Props) {
  return (
    <nav class="flex gap-4 border-b border-[var(--border)] px-4" role="tablist">
      {TABS.map((tab) => {
        const selected = tab === view;
        return (
          <button
            key={tab}
            type="button"
            role="tab"
            aria-selected={selected}
            data-testid={`tab-${tab}`}
            data-selected={String(selected)}
            onClick={() => onSelect(tab)}
            class={`-mb-px border-b-2 py-2.5 text-[13px] ${
              selected ? "border-[var(--accent)] text-[var(--text)]" : "border-transparent text-[var(--text-dim)]"
            }`}
          >
            {tr(`tab.${tab}`)}
          </button>
        );
      })}
    </nav>
  );
}
