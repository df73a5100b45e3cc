// The Access section: health, the Claude Code and Codex rows with their hook status and source
// switches, and the remote set-up.
import type { HookStatus, Settings } from "../bridge/protocol";
import { Switch } from "../components/Switch";
import type { Translate } from "../i18n/translator";
import { sourcesOf, type Source } from "../lib/settings_values";
import { HealthLines } from "./HealthLines";
import type { RemoteStore } from "./remote_store";
import { RemoteSetup } from "./RemoteSetup";
import { Row, Section } from "./Row";
import type { PanelStore, PanelView } from "./store";

export interface Props {
  view: PanelView;
  settings: Settings;
  store: PanelStore;
  remote: RemoteStore;
  tr: Translate;
}

function HookLine({ installed, tr }: { installed: boolean; tr: Translate }) {
  return installed ? (
    <span class="text-[#34c759]">{`✓ ${tr("access.hookon")}`}</span>
  ) : (
    <span class="text-[var(--text-faint)]">{tr("access.hookoff")}</span>
  );
}

function sub(text: string, status: HookStatus | null, key: keyof HookStatus, error: string | undefined, tr: Translate) {
  return (
    <>
      <div>{text}</div>
      {status && (
        <div data-testid={`hook-status-${key}`} class="mt-0.5">
          <HookLine installed={status[key]} tr={tr} />
        </div>
      )}
      {error !== undefined && (
        <div data-testid={`hook-error-${key}`} class="mt-0.5 break-words text-[#ff453a]">
          {error}
        </div>
      )}
    </>
  );
}

export function AccessSection({ view, settings, store, remote, tr }: Props) {
  const sources = sourcesOf(settings);
  const switchFor = (source: Source, label: string) => (
    <Switch
      on={sources.includes(source)}
      label={label}
      testId={`source-${source}`}
      busy={view.pending.includes(source)}
      onChange={(on) => void store.setSource(source, on)}
    />
  );
  const claudeOn = sources.includes("claude_code");
  return (
    <Section title={tr("section.access")} intro={tr("access.intro")} testId="section-access">
      <HealthLines health={view.health} tr={tr} getDiagnostics={() => store.native.getDiagnostics()} />
      <Row
        icon="⌨️"
        label={tr("access.claude")}
        sub={sub(tr("access.claude.sub"), view.hookStatus, "claude", view.sourceErrors.claude_code, tr)}
        testId="row-claude"
        details={
          claudeOn && (
            <div class="flex items-center justify-between gap-3">
              <div>
                <div class="text-[12.5px]">{tr("access.blocked")}</div>
                <div class="text-[11px] text-[var(--text-dim)]">{tr("access.blocked.sub")}</div>
              </div>
              <Switch
                on={Boolean(settings["blocked_alerts_enabled"])}
                label={tr("access.blocked")}
                testId="blocked-switch"
                onChange={(on) => void store.setValue("blocked_alerts_enabled", on)}
              />
            </div>
          )
        }
      >
        {switchFor("claude_code", tr("access.claude"))}
      </Row>
      <Row
        icon="🤖"
        label={tr("access.codex")}
        sub={sub(tr("access.codex.sub"), view.hookStatus, "codex", view.sourceErrors.codex, tr)}
        testId="row-codex"
      >
        {switchFor("codex", tr("access.codex"))}
      </Row>
      <RemoteSetup store={remote} tr={tr} />
    </Section>
  );
}
