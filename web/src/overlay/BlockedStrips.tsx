// Yellow items for sessions that wait for the user: the reason, the session, Go and ✕.
import type { Translate } from "../i18n/translator";
import { STRIP_ROW, StripActions } from "./ReadyStrips";
import type { BlockedItem } from "./store";

export interface Props {
  items: readonly BlockedItem[];
  tr: Translate;
  onGo: (session: string) => void;
  onClose: (session: string) => void;
}

export function BlockedStrips({ items, tr, onGo, onClose }: Props) {
  return (
    <div class="flex flex-col gap-1.5" data-testid="blocked-strips">
      {items.map((b) => (
        <div key={b.session} data-testid="blocked-item" class={`${STRIP_ROW} border-l-[#ffd60a] text-[#b8860b]`}>
          <span class="min-w-0 flex-1 truncate" data-testid="blocked-reason">
            {b.reason || tr("overlay.waiting")}
          </span>
          <span class="max-w-[92px] shrink-0 truncate text-[11px] text-[var(--glass-text-dim)]">{b.name}</span>
          <StripActions
            kind="blocked"
            goClass="bg-[rgba(255,214,10,0.20)] text-[#b8860b]"
            tr={tr}
            onGo={() => onGo(b.session)}
            onClose={() => onClose(b.session)}
          />
        </div>
      ))}
    </div>
  );
}
