// A news card's source row: the publisher, Copy (the checked address) and Open.
import { useEffect, useState } from "preact/hooks";
import { openExternal } from "../bridge/commands";
import type { Translate } from "../i18n/translator";
import { copyText } from "../lib/copy_text";
import { publisherLabel } from "../lib/publisher";
import { ignore } from "../lib/ignore";
import { safeExternalUrl } from "../lib/safe_url";

export interface Props {
  url: string | null;
  tr: Translate;
}

const COPIED_MS = 1500;
const SMALL = "rounded-[6px] bg-[var(--glass-inner)] px-2 py-0.5 text-[11px] font-semibold";

export function NewsSource({ url, tr }: Props) {
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => {
      setCopied(false);
    }, COPIED_MS);
    return () => {
      clearTimeout(timer);
    };
  }, [copied]);
  const label = publisherLabel(url);
  if (!label) return null;
  const safe = safeExternalUrl(url);
  const copy = (e: Event) => {
    e.stopPropagation();
    // Copied only from this click; nothing copies without one.
    if (!safe) return;
    void copyText(safe).then((done) => {
      if (done) setCopied(true);
    });
  };
  const open = (e: Event) => {
    e.stopPropagation();
    if (safe) openExternal(safe).catch(ignore);
  };
  return (
    <div class="flex items-center gap-2 text-[12px] text-[var(--glass-text-dim)]" data-testid="news-source">
      <span class="mr-auto truncate" data-testid="news-publisher">
        {label}
      </span>
      <button type="button" data-testid="news-copy" onClick={copy} class={`${SMALL} ${copied ? "text-[#30d158]" : ""}`}>
        {tr(copied ? "common.copied" : "common.copy")}
      </button>
      <button type="button" data-testid="news-open" onClick={open} class={SMALL}>
        {tr("common.open")}
      </button>
    </div>
  );
}
