// The health lines above the agent rows, each only while its condition holds, and the button that
// copies the diagnostics report when any does.
import type { HealthStatus } from "../bridge/protocol";
import type { Translate } from "../i18n/translator";
import { copyPendingText } from "../lib/copy_text";
import { useFlashOf } from "../lib/flash";
import { generationHintKey } from "../lib/settings_values";
import { SMALL_BUTTON } from "./Row";

export interface Props {
  health: HealthStatus | null;
  tr: Translate;
  getDiagnostics: () => Promise<string>;
}

export function HealthLines({ health, tr, getDiagnostics }: Props) {
  const [mark, flash] = useFlashOf<"copied" | "failed">();
  if (!health) return null;
  const { daemon_error, generation_error, hook_error, update_error, no_sessions_yet } = health;
  if (
    daemon_error === null &&
    generation_error === null &&
    hook_error === null &&
    update_error === null &&
    !no_sessions_yet
  )
    return null;
  const hint = generation_error === null ? null : generationHintKey(generation_error);
  // The report is asked for and the clipboard write started in the click itself.
  const copy = () => {
    void copyPendingText(getDiagnostics()).then((done) => flash(done ? "copied" : "failed"));
  };
  return (
    <div class="flex flex-col gap-2 py-2.5 text-[12px]" data-testid="health">
      {daemon_error !== null && (
        <div data-testid="health-daemon" class="text-[#ff453a]">{`⚠ ${tr("health.daemon")}`}</div>
      )}
      {generation_error !== null && (
        <div data-testid="health-gen" class="rounded-lg bg-[rgba(255,159,10,0.14)] p-2 text-[#ff9f0a]">
          <div>{tr("health.gen")}</div>
          {hint && (
            <div data-testid="health-gen-hint" class="mt-1 text-[var(--text)]">
              {tr(hint)}
            </div>
          )}
          <div data-testid="health-gen-raw" class="mt-1 font-[family-name:var(--font-code)] text-[10.5px] break-all opacity-60">
            {generation_error}
          </div>
        </div>
      )}
      {no_sessions_yet && (
        <div data-testid="health-nosessions" class="text-[#ff9f0a]">
          {tr("health.nosessions")}
        </div>
      )}
      {hook_error !== null && (
        <div data-testid="health-hook" class="text-[#ff453a]">{`${tr("health.hook")}: ${hook_error}`}</div>
      )}
      {update_error !== null && (
        <div data-testid="health-update" class="text-[#ff9f0a]">{`⚠ ${tr("health.update")}: ${update_error}`}</div>
      )}
      <div>
        <button
          type="button"
          data-testid="health-copy"
          class={`${SMALL_BUTTON} ${mark === "failed" ? "text-[#ff453a]" : ""}`}
          onClick={copy}
        >
          {tr(mark === "copied" ? "health.copied" : mark === "failed" ? "health.copyfail" : "health.copy")}
        </button>
      </div>
    </div>
  );
}
