// Step three: a sample card of the kind that will appear, and two facts worth knowing.
import type { Translate } from "../i18n/translator";

export interface Props {
  tr: Translate;
}

export function ReadyStep({ tr }: Props) {
  return (
    <div data-testid="step-ready" class="flex flex-col gap-3">
      <img src="/icon.png" alt="" width={42} height={42} class="rounded-[10px]" />
      <div>
        <h1 class="text-[19px] font-bold">{tr("onb.ready")}</h1>
        <p class="text-[13px] text-[var(--text-dim)]">{tr("onb.ready.sub")}</p>
      </div>
      <div
        data-testid="sample-card"
        class="w-[236px] self-center rounded-[13px] border border-[rgba(255,255,255,0.16)] bg-[rgba(32,32,40,0.98)] p-3 text-[#f2f2f5] shadow-[0_14px_34px_rgba(0,0,0,0.5)]"
      >
        <span class="rounded-full bg-[rgba(14,165,233,0.15)] px-2 py-0.5 text-[10.5px] font-semibold text-[#7dd3fc]">
          Domain · AI &amp; ML
        </span>
        <div class="mt-3 mb-4 text-[16px] font-semibold">Context window</div>
        <div class="flex items-center justify-between text-[12px]">
          <span class="text-[#a7a7af]">‹ ›</span>
          <span class="hint-text">{tr("card.tapReveal")}</span>
        </div>
      </div>
      <div class="rounded-xl border border-[var(--border)] bg-[var(--surface)] p-3 text-[12.5px]">
        <div class="mb-1 font-semibold">{tr("onb.know")}</div>
        <ul class="list-disc pl-5">
          <li>{tr("onb.know.1")}</li>
          <li>{tr("onb.know.2")}</li>
        </ul>
      </div>
    </div>
  );
}
