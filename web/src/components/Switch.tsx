// An on/off switch drawn as a track with a knob, announced as a switch to assistive tools.
export interface Props {
  on: boolean;
  label: string;
  testId: string;
  onChange: (on: boolean) => void;
  // A change still being carried out: the switch is disabled and announced busy until it ends.
  busy?: boolean;
}

export function Switch({ on, label, testId, onChange, busy = false }: Props) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={on}
      aria-label={label}
      aria-busy={busy}
      disabled={busy}
      data-testid={testId}
      data-on={String(on)}
      data-busy={String(busy)}
      onClick={() => {
        if (!busy) onChange(!on);
      }}
      class={`relative inline-flex h-[22px] w-[38px] shrink-0 items-center rounded-full border transition-colors ${
        on ? "border-transparent bg-[#34c759]" : "border-[var(--border-strong)] bg-[var(--surface2)]"
      } ${busy ? "cursor-progress opacity-60" : ""}`}
    >
      <span
        class={`absolute h-[18px] w-[18px] rounded-full transition-all ${
          on ? "left-[17px] bg-white" : "left-[1px] bg-[#8a8a94]"
        }`}
      />
    </button>
  );
}
