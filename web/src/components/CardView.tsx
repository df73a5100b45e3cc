// One card on the overlay: chip and close, the front or the back by kind, save, and the footer
// with previous, next and the hint. Card texts come from outside and are drawn as text only.
import type { TargetedKeyboardEvent } from "preact";
import type { ServedCard } from "../bridge/protocol";
import type { Language } from "../i18n/languages";
import { makeTranslator, type Translate } from "../i18n/translator";
import { localeOf } from "../lib/locale";
import { CHIP_CLASSES, chipLabel, splitVocabBack } from "./card_parts";
import { IconButton } from "./IconButton";
import { NewsSource } from "./NewsSource";

export interface Props {
  card: ServedCard;
  flipped: boolean;
  isLive: boolean;
  canPrev: boolean;
  saved: boolean;
  lang: Language;
  onFlip: () => void;
  onNext: () => void;
  onPrev: () => void;
  onClose: () => void;
  onSave: () => void;
}

// A button inside the card: its click does not reach the card.
function own(fn: () => void) {
  return (e: Event) => {
    e.stopPropagation();
    fn();
  };
}

const INNER = "rounded-[10px] bg-[var(--glass-inner)] px-3 py-2";

function Back({ card, tr }: { card: ServedCard; tr: Translate }) {
  if (card.type === "vocab") {
    const { meaning, example, translation } = splitVocabBack(card.back);
    return (
      <div class="flex flex-col gap-2">
        <div class="text-[17px] font-bold" data-testid="card-meaning">
          {meaning}
        </div>
        {example !== null && (
          <div class={INNER} data-testid="card-example-box">
            <div class="text-[13.5px] italic">{example}</div>
            {translation !== null && (
              <div class="mt-1.5 border-t border-[var(--glass-border)] pt-1.5 text-[13px] text-[var(--glass-text-dim)]">
                {translation}
              </div>
            )}
          </div>
        )}
      </div>
    );
  }
  const height = card.type === "news" ? "max-h-[120px]" : "max-h-[150px]";
  return (
    <div class="flex flex-col gap-2">
      <div class={`${INNER} ${height} overflow-y-auto text-[14px] leading-snug`} data-testid="card-back">
        {card.back}
      </div>
      {card.type === "news" && <NewsSource url={card.source_url} tr={tr} />}
    </div>
  );
}

export function CardView(props: Props) {
  const { card, flipped, isLive, canPrev, saved } = props;
  const tr = makeTranslator(props.lang);
  // A click on one of the card's buttons is that button's alone, a disabled one's too: engines
  // differ in whether such a click reaches the card, so the card looks at where it came from.
  const onCard = (e?: Event) => {
    if (e?.target instanceof Element && e.target.closest("button")) return;
    if (flipped) props.onNext();
    else props.onFlip();
  };
  const onKey = (e: TargetedKeyboardEvent<HTMLDivElement>) => {
    if (e.target !== e.currentTarget || (e.key !== "Enter" && e.key !== " ")) return;
    e.preventDefault();
    onCard();
  };
  const hint = flipped ? "card.tapNext" : card.type === "news" ? "card.tapSummary" : "card.tapReveal";
  const saveDisabled = !isLive || saved;
  return (
    <div
      data-testid="card"
      data-card-id={card.id}
      data-flipped={String(flipped)}
      tabIndex={0}
      onClick={onCard}
      onKeyDown={onKey}
      lang={localeOf(props.lang)}
      class="card-text cursor-pointer overflow-hidden rounded-[16px] border border-[var(--glass-border)] bg-[var(--glass-bg)] text-[var(--glass-text)] outline-none select-none"
    >
      <div class="card-stripe" />
      <div class="flex flex-col gap-3 px-4 pt-3 pb-2.5">
        <div class="flex items-center justify-between">
          <span
            data-testid="card-chip"
            class={`rounded-full px-2 py-0.5 text-[11px] font-bold ${CHIP_CLASSES[card.type]}`}
          >
            {chipLabel(card, tr)}
          </span>
          <IconButton
            glyph="✕"
            label="Close"
            testId="card-close"
            onPress={props.onClose}
            class="px-1 text-[13px] text-[var(--glass-text-dim)] hover:text-[var(--glass-text)]"
          />
        </div>
        {flipped ? (
          <>
            <Back card={card} tr={tr} />
            <button
              type="button"
              data-testid="card-save"
              disabled={saveDisabled}
              onClick={own(props.onSave)}
              class={`self-start rounded-[8px] bg-[var(--glass-inner)] px-2.5 py-1 text-[12px] font-semibold disabled:cursor-default ${saved ? "opacity-70" : ""}`}
            >
              {tr(saved ? "card.saved" : "card.save")}
            </button>
          </>
        ) : (
          <div
            data-testid="card-front"
            class={card.type === "vocab" ? "text-[26px] font-extrabold" : "text-[17px] font-semibold leading-snug"}
          >
            {card.front}
          </div>
        )}
        <div class="flex items-center gap-1 text-[12px]">
          <IconButton
            glyph="‹"
            label="Previous card"
            testId="card-prev"
            disabled={!canPrev}
            onPress={props.onPrev}
            class={`px-1.5 text-[16px] ${canPrev ? "" : "cursor-default opacity-35"}`}
          />
          <IconButton glyph="›" label="Next card" testId="card-next" onPress={props.onNext} class="px-1.5 text-[16px]" />
          {!isLive && (
            <span data-testid="card-reviewing" class="text-[var(--glass-text-dim)]">
              {tr("card.reviewing")}
            </span>
          )}
          <span data-testid="card-hint" class="hint-text ml-auto font-semibold">
            {tr(hint)}
          </span>
        </div>
      </div>
    </div>
  );
}
