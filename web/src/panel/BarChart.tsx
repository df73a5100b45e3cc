// Bars side by side of equal width, the largest full height, each with its value above and its
// label below.
import { barHeights } from "./stats_figures";

export interface Props {
  items: readonly { label: string; value: number }[];
  height: number;
  format: (value: number) => string;
  testId: string;
}

export function BarChart({ items, height, format, testId }: Props) {
  return (
    <div data-testid={testId} class="flex items-end gap-1.5">
      {barHeights(items).map((bar) => (
        <div key={bar.label} class="flex min-w-0 flex-1 flex-col items-center gap-1 text-[10px] text-[var(--text-dim)]">
          <span>{format(bar.value)}</span>
          <div class="flex w-full items-end" style={{ height: `${String(height)}px` }}>
            <div
              data-testid="bar"
              data-pct={String(bar.heightPct)}
              class="w-full rounded-t-[4px] bg-[#9085e9]"
              style={{ height: `${String(bar.heightPct)}%`, minHeight: "3px" }}
            />
          </div>
          <span class="truncate">{bar.label}</span>
        </div>
      ))}
    </div>
  );
}
