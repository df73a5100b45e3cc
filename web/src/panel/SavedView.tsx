// The Saved tab: the links saved from cards, each with its chip, title, back or address, Copy and
// Remove, fetched when the view is drawn.
import { useEffect } from "preact/hooks";
import type { CardType, SavedLink } from "../bridge/protocol";
import { CHIP_CLASSES } from "../components/card_parts";
import type { Language } from "../i18n/languages";
import type { Translate } from "../i18n/translator";
import { copyText } from "../lib/copy_text";
import { useFlash } from "../lib/flash";
import { formatStoredDate } from "../lib/locale";
import { safeExternalUrl } from "../lib/safe_url";
import { useStore } from "../lib/store";
import type { ListsStore } from "./lists_store";
import { SMALL_BUTTON } from "./Row";

export interface Props {
  store: ListsStore;
  tr: Translate;
  language: Language;
}

// A missing or unknown type counts as news.
export function linkKind(link: SavedLink): CardType {
  return link.card_type === "vocab" || link.card_type === "concept" ? link.card_type : "news";
}

// What Copy puts on the clipboard: the safe address of a news link, else title and back.
export function copiedText(link: SavedLink): string {
  if (linkKind(link) === "news") return safeExternalUrl(link.url);
  return `${link.title ?? ""}\n\n${link.back ?? ""}`.trim();
}

function LinkBox({ link, tr, language, onRemove }: { link: SavedLink; tr: Translate; language: Language; onRemove: () => void }) {
  const [copied, flash] = useFlash();
  const kind = linkKind(link);
  const copy = async () => {
    const text = copiedText(link);
    if (text && (await copyText(text))) flash();
  };
  return (
    <div data-testid="saved-link" data-link-id={link.id} class="flex flex-col gap-1.5 rounded-xl border border-[var(--border)] bg-[var(--surface)] p-3">
      <span class={`self-start rounded-full px-2 py-0.5 text-[10.5px] font-semibold ${CHIP_CLASSES[kind]}`}>
        {tr(`chip.${kind}`)}
      </span>
      {link.title && <div class="truncate text-[13px] font-medium">{link.title}</div>}
      {kind !== "news" && link.back && (
        <div data-testid="saved-back" class="max-h-[72px] overflow-hidden text-[12px] whitespace-pre-line text-[var(--text-dim)]">
          {link.back}
        </div>
      )}
      <div class="flex items-center gap-2">
        {kind === "news" && (
          <span data-testid="saved-url" class="min-w-0 flex-1 truncate text-[11px] text-[var(--text-faint)]">
            {link.url}
          </span>
        )}
        <div class="ml-auto flex gap-1.5">
          <button type="button" data-testid="saved-copy" class={SMALL_BUTTON} onClick={() => void copy()}>
            {copied ? <span class="text-[#30d158]">{tr("common.copied")}</span> : tr("common.copy")}
          </button>
          <button type="button" data-testid="saved-remove" class={SMALL_BUTTON} onClick={onRemove}>
            {tr("saved.delete")}
          </button>
        </div>
      </div>
      <div class="text-[10.5px] text-[var(--text-faint)]">{formatStoredDate(link.saved_at, language)}</div>
    </div>
  );
}

export function SavedView({ store, tr, language }: Props) {
  const { saved } = useStore(store);
  useEffect(() => void store.loadSaved(), [store]);
  if (!saved) return <div data-testid="saved-loading" class="p-4 text-[13px]">…</div>;
  return (
    <div data-testid="saved-view" class="flex flex-col gap-2 p-4">
      {saved.length === 0 ? (
        <div data-testid="saved-empty" class="rounded-xl border border-[var(--border)] bg-[var(--surface)] p-3 text-[12.5px] text-[var(--text-dim)]">
          {tr("saved.empty")}
        </div>
      ) : (
        saved.map((link) => (
          <LinkBox key={link.id} link={link} tr={tr} language={language} onRemove={() => store.remove(link.id)} />
        ))
      )}
    </div>
  );
}
