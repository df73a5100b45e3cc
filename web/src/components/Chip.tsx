// A choice drawn as a chip: a chosen one carries a leading "✓ " in the chip-on colour.
export interface Props {
  text: string;
  chosen: boolean;
  testId: string;
  onPress: () => void;
}

export function Chip({ text, chosen, testId, onPress }: Props) {
  return (
    <button
      type="button"
      aria-pressed={chosen}
      data-testid={testId}
      data-chosen={String(chosen)}
      onClick={onPress}
      class={`rounded-full border px-2.5 py-1 text-[12px] ${
        chosen
          ? "border-[var(--chip-on)] text-[var(--chip-on)]"
          : "border-[var(--border-strong)] text-[var(--text-dim)]"
      }`}
    >
      {chosen ? `✓ ${text}` : text}
    </button>
  );
}
