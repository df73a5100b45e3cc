// Step one: which coding agents are connected, with the install command of each one that is not,
// and the manual steps when none is.
import type { OnboardingState } from "../bridge/protocol";
import type { Translate } from "../i18n/translator";

export interface Props {
  state: OnboardingState;
  tr: Translate;
}

type Mark = "ok" | "warn" | "off";

const MARKS: Record<Mark, { glyph: string; cls: string }> = {
  ok: { glyph: "✓", cls: "text-[#34c759] bg-[rgba(52,199,89,0.16)]" },
  warn: { glyph: "!", cls: "text-[#fcd34d] bg-[rgba(217,119,6,0.18)]" },
  off: { glyph: "·", cls: "text-[var(--text-faint)] bg-[rgba(255,255,255,0.06)]" },
};

function AgentRow({ name, mark, hint, testId }: { name: string; mark: Mark; hint: string; testId: string }) {
  const { glyph, cls } = MARKS[mark];
  return (
    <div data-testid={testId} data-mark={mark} class="flex items-center gap-2.5 py-2">
      <span class={`flex h-[22px] w-[22px] shrink-0 items-center justify-center rounded-full text-[12px] font-bold ${cls}`}>
        {glyph}
      </span>
      <span class="text-[13px] font-medium">{name}</span>
      <span
        data-testid={`${testId}-hint`}
        class={`ml-auto truncate font-[family-name:var(--font-code)] text-[11px] ${mark === "ok" ? "text-[#34c759]" : "text-[var(--text-faint)]"}`}
      >
        {hint}
      </span>
    </div>
  );
}

export function AgentsStep({ state, tr }: Props) {
  const { claude, codex } = state;
  const connected = claude.connected || codex.connected;
  const codexMark: Mark = codex.connected ? "ok" : codex.taken_by_other ? "warn" : "off";
  const codexHint = codex.connected
    ? tr("onb.connected")
    : codex.taken_by_other
      ? tr("onb.inuse")
      : "npm i -g @openai/codex";
  return (
    <div data-testid="step-agents" class="flex flex-col gap-3">
      <img src="/icon.png" alt="" width={42} height={42} class="rounded-[10px]" />
      <div>
        <h1 data-testid="agents-heading" class="text-[19px] font-bold">
          {tr(connected ? "onb.set" : "onb.noagent")}
        </h1>
        <p class="text-[13px] text-[var(--text-dim)]">{tr(connected ? "onb.set.sub" : "onb.noagent.sub")}</p>
      </div>
      <div class="rounded-xl border border-[var(--border)] bg-[var(--surface)] px-3">
        <AgentRow
          name="Claude Code"
          testId="agent-claude"
          mark={claude.connected ? "ok" : "off"}
          hint={claude.connected ? tr("onb.connected") : "npm i -g @anthropic-ai/claude-code"}
        />
        <AgentRow name="Codex" testId="agent-codex" mark={codexMark} hint={codexHint} />
      </div>
      {connected && (
        <div data-testid="what-we-did" class="rounded-xl bg-[rgba(144,133,233,0.14)] p-3 text-[12.5px]">
          {tr("onb.whatwedid")}
        </div>
      )}
      <div class="flex items-start gap-2 rounded-xl bg-[rgba(48,209,88,0.12)] p-3 text-[12.5px]">
        <span class="mt-1.5 h-2 w-2 shrink-0 rounded-full bg-[#30d158]" />
        <span>{tr("onb.watching")}</span>
      </div>
      {!connected && (
        <div data-testid="manual" class="rounded-xl border border-[var(--border)] bg-[var(--surface)] p-3 text-[12.5px]">
          <div class="mb-1 font-semibold">{tr("onb.manual")}</div>
          <ol class="list-decimal pl-5">
            <li>{tr("onb.manual.1")}</li>
            <li>{tr("onb.manual.2")}</li>
            <li>{tr("onb.manual.3")}</li>
          </ol>
        </div>
      )}
    </div>
  );
}
