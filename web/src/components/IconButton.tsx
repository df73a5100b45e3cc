// A small button drawn as one glyph with a spoken label; its click stays on the button.
export interface Props {
  glyph: string;
  label: string;
  testId: string;
  onPress: () => void;
  disabled?: boolean;
  class?: string;
}

export function IconButton({ glyph, label, testId, onPress, disabled = false, class: cls = "" }: Props) {
  return (
    <button
      type="button"
      aria-label={label}
      data-testid={testId}
      disabled={disabled}
      onClick={(e) => {
        e.stopPropagation();
        onPress();
      }}
      class={cls}
    >
      {glyph}
    </button>
  );
}
