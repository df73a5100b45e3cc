// A menu of choices with their texts; the value shown need not be one of them (then none is
// selected).
export interface Props {
  value: string;
  options: readonly (readonly [value: string, text: string])[];
  label: string;
  testId: string;
  onChange: (value: string) => void;
  small?: boolean;
}

export function Select({ value, options, label, testId, onChange, small = false }: Props) {
  return (
    <select
      aria-label={label}
      data-testid={testId}
      value={value}
      onChange={(e) => onChange(e.currentTarget.value)}
      class={`rounded-md border border-[var(--border-strong)] bg-[var(--surface2)] text-[var(--text)] ${
        small ? "px-1.5 py-0.5 text-[11px]" : "px-2 py-1 text-[12.5px]"
      }`}
    >
      {options.map(([v, text]) => (
        <option key={v} value={v}>
          {text}
        </option>
      ))}
    </select>
  );
}
