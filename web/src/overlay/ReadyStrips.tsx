// Green strips for sessions that finished: "✅ {name} ready", Go (raises the session) and ✕.
import type { Translate } from "../i18n/translator";
import type { ReadyStrip } from "./store";

export interface Props {
  strips: readonly ReadyStrip[];
  tr: Translate;
  onGo: (session: string) => void;
  onClose: (session: string) => void;
}

export const STRIP_ROW =
  "flex w-full items-center gap-2 rounded-[12px] border border-l-4 border-[var(--glass-border)] bg-[var(--glass-bg)] py-2 pr-2 pl-3 text-[12.5px] font-extrabold shadow-[var(--glass-shadow)]";
export const STRIP_CLOSE = "shrink-0 px-1 text-[var(--glass-text-dim)]";

export function ReadyStrips({ strips, tr, onGo, onClose }: Props) {
  return (
    <div class="flex flex-col gap-1.5" data-testid="ready-strips">
      {strips.map((s) => (
        <div key={s.session} data-testid="ready-strip" class={`${STRIP_ROW} border-l-[#30d158] text-[#2f9e4f]`}>
          <span class="min-w-0 flex-1 truncate">{tr("ready.line", { name: s.name })}</span>
          <button
            type="button"
            data-testid="ready-go"
            onClick={() => onGo(s.session)}
            class="shrink-0 rounded-[8px] bg-[rgba(48,209,88,0.18)] px-2 py-0.5 text-[#30d158]"
          >
            {`${tr("ready.go")} →`}
          </button>
          <button type="button" aria-label="Close" data-testid="ready-close" onClick={() => onClose(s.session)} class={STRIP_CLOSE}>
            ✕
          </button>
        </div>
      ))}
    </div>
  );
}
