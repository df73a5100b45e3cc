// What a card shows besides its texts: the chip's label and colours, and the vocabulary back's
// meaning, example and translation.
import type { CardType, ServedCard } from "../bridge/protocol";
import type { Translate } from "../i18n/translator";

export const CHIP_CLASSES: Record<CardType, string> = {
  vocab: "text-[#8b5cf6] bg-[rgba(139,92,246,0.18)]",
  concept: "text-[#0ea5e9] bg-[rgba(14,165,233,0.15)]",
  news: "text-[#d97706] bg-[rgba(245,158,11,0.15)]",
};

const DOMAIN_DECK = "gen_domain_";

// The chip's text: the kind, and for domain and news cards their topic after " · ".
export function chipLabel(card: ServedCard, tr: Translate): string {
  const kind = tr(`chip.${card.type}`);
  let topic: string | null = null;
  if (card.type === "concept") {
    if (card.deck_id.startsWith(DOMAIN_DECK) && card.deck_id !== "gen_domain_knowledge")
      topic = tr(`domain.short.${card.deck_id.slice(DOMAIN_DECK.length)}`);
    else if (card.deck_id.includes("aiml")) topic = tr("domain.short.ai_ml");
  } else if (card.type === "news" && card.category) {
    topic = tr(`news.${card.category}`);
  }
  return topic === null ? kind : `${kind} · ${topic}`;
}

export interface VocabBack {
  meaning: string;
  example: string | null;
  translation: string | null;
}

// Lines at runs of line feeds, trimmed, empty ones dropped: meaning, example, then translation.
export function splitVocabBack(back: string): VocabBack {
  const lines = back
    .split(/\n+/)
    .map((line) => line.trim())
    .filter((line) => line !== "");
  const [meaning, example, ...rest] = lines;
  return {
    meaning: meaning ?? back,
    example: example ?? null,
    translation: rest.length > 0 ? rest.join(" ") : null,
  };
}
