// An on/off switch drawn as a track with a knob, announced as a switch to assistive tools.
export interface Props {
  on: boolean;
  label: string;
  testId: string;
  onChange: (on: boolean) => void;
}

export function Switch({ on, label, testId, onChange }: Props) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={on}
      aria-label={label}
      data-testid={testId}
      data-on={String(on)}
      onClick={() => onChange(!on)}
      class={`relative inline-flex h-[22px] w-[38px] shrink-0 items-center rounded-full border transition-colors ${
        on ? "border-transparent bg-[#34c759]" : "border-[var(--border-strong)] bg-[var(--surface2)]"
      }`}
    >
      <span
        class={`absolute h-[18px] w-[18px] rounded-full transition-all ${
          on ? "left-[17px] bg-white" : "left-[1px] bg-[#8a8a94]"
        }`}
      />
    </button>
  );
}
