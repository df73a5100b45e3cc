// One setting's row: its label and smaller explanation on the left, its control on the right,
// and the box of details under it when there is one.
import type { ComponentChildren } from "preact";

export interface Props {
  label: string;
  sub?: ComponentChildren;
  icon?: string;
  testId: string;
  children?: ComponentChildren;
  details?: ComponentChildren;
}

export function Row({ label, sub, icon, testId, children, details }: Props) {
  return (
    <div data-testid={testId} class="border-b border-[var(--border)] py-2.5 last:border-b-0">
      <div class="flex items-center justify-between gap-3">
        <div class="flex min-w-0 items-start gap-2">
          {icon && <span class="text-[16px] leading-5">{icon}</span>}
          <div class="min-w-0">
            <div class="text-[13px] font-medium">{label}</div>
            {sub !== undefined && <div class="mt-0.5 text-[11.5px] text-[var(--text-dim)]">{sub}</div>}
          </div>
        </div>
        {children}
      </div>
      {details && (
        <div class="mt-2 flex flex-col gap-2 rounded-lg bg-[var(--surface)] p-2.5 text-[12px]">{details}</div>
      )}
    </div>
  );
}

export function Section({ title, intro, testId, children }: { title: string; intro?: string; testId: string; children: ComponentChildren }) {
  return (
    <section data-testid={testId} class="mb-4">
      <h2 class="mb-1 text-[11px] font-semibold tracking-wide text-[var(--text-dim)] uppercase">{title}</h2>
      {intro && <p class="mb-1 text-[11.5px] text-[var(--text-faint)]">{intro}</p>}
      <div class="rounded-xl border border-[var(--border)] bg-[var(--surface)] px-3">{children}</div>
    </section>
  );
}

export const SMALL_BUTTON =
  "rounded-md border border-[var(--border-strong)] bg-[var(--surface2)] px-2.5 py-1 text-[12px] disabled:opacity-50";
