// The remote session row: the SSH forward to add on this machine and the set-up text to paste on
// the remote one, shown on demand.
import type { Translate } from "../i18n/translator";
import { copyText } from "../lib/copy_text";
import { useFlash } from "../lib/flash";
import { useStore } from "../lib/store";
import type { RemoteStore } from "./remote_store";
import { Row, SMALL_BUTTON } from "./Row";

export interface Props {
  store: RemoteStore;
  tr: Translate;
}

const CODE =
  "rounded-md bg-[var(--surface2)] p-2 font-[family-name:var(--font-code)] text-[10.5px] whitespace-pre";

export function RemoteSetup({ store, tr }: Props) {
  const { open, text } = useStore(store);
  const [copied, flash] = useFlash();
  const copy = async () => {
    if (text && (await copyText(text))) flash();
  };
  return (
    <Row
      label={tr("remote.title")}
      sub={tr("remote.sub")}
      testId="row-remote"
      details={
        open && (
          <>
            <div>{tr("remote.step1")}</div>
            <div class={CODE}>{"Host <your-host>\n  RemoteForward 4242 127.0.0.1:4242"}</div>
            <div>{tr("remote.step2")}</div>
            {/* The engine draws its scrollbars over the content: the padding below the last line
                keeps the horizontal one clear of it. */}
            <div data-testid="remote-text" class={`${CODE} max-h-[160px] overflow-auto pb-4`}>
              {text ?? "…"}
            </div>
            <div>
              <button
                type="button"
                data-testid="remote-copy"
                class={SMALL_BUTTON}
                disabled={!text}
                onClick={() => void copy()}
              >
                {copied ? tr("remote.copied") : tr("remote.copy")}
              </button>
            </div>
            <div class="text-[var(--text-faint)]">{tr("remote.note")}</div>
          </>
        )
      }
    >
      <button type="button" data-testid="remote-toggle" class={SMALL_BUTTON} onClick={() => store.toggle()}>
        {open ? tr("remote.hide") : tr("remote.show")}
      </button>
    </Row>
  );
}
