// Green strips for sessions that finished: "✅ {name} ready", Go (raises the session) and ✕.
import { IconButton } from "../components/IconButton";
import type { Translate } from "../i18n/translator";
import type { ReadyStrip } from "./store";

export interface Props {
  strips: readonly ReadyStrip[];
  tr: Translate;
  onGo: (session: string) => void;
  onClose: (session: string) => void;
}

export const STRIP_ROW =
  "flex w-full items-center gap-2 rounded-[12px] border border-l-4 border-[var(--glass-border)] bg-[var(--glass-bg)] py-2 pr-2 pl-3 text-[12.5px] font-extrabold";

// The Go button and the ✕ at the end of a strip or item.
export function StripActions(props: { kind: string; goClass: string; tr: Translate; onGo: () => void; onClose: () => void }) {
  return (
    <>
      <button
        type="button"
        data-testid={`${props.kind}-go`}
        onClick={props.onGo}
        class={`shrink-0 rounded-[8px] px-2 py-0.5 ${props.goClass}`}
      >
        {`${props.tr("ready.go")} →`}
      </button>
      <IconButton
        glyph="✕"
        label="Close"
        testId={`${props.kind}-close`}
        onPress={props.onClose}
        class="shrink-0 px-1 text-[var(--glass-text-dim)]"
      />
    </>
  );
}

// The line's own words (the mark, "ready") always show; only the session's name is cut with an
// ellipsis when the line is too long for the strip.
function ReadyLine({ line, name }: { line: string; name: string }) {
  const at = line.indexOf("{name}");
  const before = at < 0 ? line : line.slice(0, at);
  const after = at < 0 ? "" : line.slice(at + "{name}".length);
  return (
    <span data-testid="ready-line" class="flex min-w-0 flex-1 items-baseline whitespace-pre">
      {before && <span class="shrink-0">{before}</span>}
      {at >= 0 && (
        <span data-testid="ready-name" class="min-w-0 truncate">
          {name}
        </span>
      )}
      {after && <span class="shrink-0">{after}</span>}
    </span>
  );
}

export function ReadyStrips({ strips, tr, onGo, onClose }: Props) {
  return (
    <div class="flex flex-col gap-1.5" data-testid="ready-strips">
      {strips.map((s) => (
        <div key={s.session} data-testid="ready-strip" class={`${STRIP_ROW} border-l-[#30d158] text-[#2f9e4f]`}>
          <ReadyLine line={tr("ready.line")} name={s.name} />
          <StripActions
            kind="ready"
            goClass="bg-[rgba(48,209,88,0.18)] text-[#30d158]"
            tr={tr}
            onGo={() => onGo(s.session)}
            onClose={() => onClose(s.session)}
          />
        </div>
      ))}
    </div>
  );
}
