// The General section: trigger delay, position, launch at login, updates, theme, interface
// language and display, each written as soon as it changes.
import type { DisplayInfo, Settings } from "../bridge/protocol";
import { Select } from "../components/Select";
import { Switch } from "../components/Switch";
import { LANGUAGES } from "../i18n/languages";
import type { Translate } from "../i18n/translator";
import { isLight, languageOf, POSITIONS, shownDisplay, triggerDelayOf } from "../lib/settings_values";
import { Row, Section } from "./Row";
import type { PanelStore } from "./store";

export interface Props {
  settings: Settings;
  displays: readonly DisplayInfo[];
  store: PanelStore;
  tr: Translate;
}

function ThemeChip({ on, text, testId, onPress }: { on: boolean; text: string; testId: string; onPress: () => void }) {
  return (
    <button
      type="button"
      aria-pressed={on}
      data-testid={testId}
      onClick={onPress}
      class={`rounded-md border px-2.5 py-1 text-[12px] ${
        on ? "border-[var(--chip-on)] text-[var(--chip-on)]" : "border-[var(--border-strong)] text-[var(--text-dim)]"
      }`}
    >
      {text}
    </button>
  );
}

export function GeneralSection({ settings, displays, store, tr }: Props) {
  const delay = triggerDelayOf(settings);
  const light = isLight(settings);
  return (
    <Section title={tr("section.general")} testId="section-general">
      <Row label={tr("general.trigger")} sub={tr("general.trigger.sub")} testId="row-trigger">
        <div class="flex items-center gap-2">
          <input
            type="range"
            min={0}
            max={15}
            step={1}
            value={delay}
            aria-label={tr("general.trigger")}
            data-testid="trigger-slider"
            onInput={(e) => void store.setValue("trigger_delay_sec", Number(e.currentTarget.value))}
            class="w-24 accent-[var(--accent)]"
          />
          <span data-testid="trigger-value" class="w-8 text-right text-[12px] tabular-nums">{`${String(delay)}s`}</span>
        </div>
      </Row>
      <Row label={tr("general.position")} sub={tr("general.position.sub")} testId="row-position">
        <Select
          value={typeof settings["overlay_position"] === "string" ? settings["overlay_position"] : ""}
          options={POSITIONS.map((p) => [p, tr(`pos.${p}`)] as const)}
          label={tr("general.position")}
          testId="position-menu"
          onChange={(v) => void store.setValue("overlay_position", v)}
        />
      </Row>
      <Row label={tr("general.launch")} sub={tr("general.launch.sub")} testId="row-launch">
        <Switch
          on={settings["launch_at_login"] === true}
          label={tr("general.launch")}
          testId="launch-switch"
          busy={store.isPending("launch_at_login")}
          onChange={(on) => void store.setLaunchAtLogin(on)}
        />
      </Row>
      <Row label={tr("general.autoupdate")} sub={tr("general.autoupdate.sub")} testId="row-autoupdate">
        <Switch
          on={settings["auto_update_enabled"] !== false}
          label={tr("general.autoupdate")}
          testId="autoupdate-switch"
          onChange={(on) => void store.setValue("auto_update_enabled", on)}
        />
      </Row>
      <Row label={tr("general.theme")} sub={tr("general.theme.sub")} testId="row-theme">
        <div class="flex gap-1.5">
          <ThemeChip on={!light} text={tr("theme.dark")} testId="theme-dark" onPress={() => void store.setValue("theme", "dark")} />
          <ThemeChip on={light} text={tr("theme.light")} testId="theme-light" onPress={() => void store.setValue("theme", "light")} />
        </div>
      </Row>
      <Row label={tr("general.applang")} sub={tr("general.applang.sub")} testId="row-applang">
        <Select
          value={languageOf(settings)}
          options={LANGUAGES}
          label={tr("general.applang")}
          testId="applang-menu"
          onChange={(v) => void store.setValue("app_language", v)}
        />
      </Row>
      <Row label={tr("general.display")} sub={tr("general.display.sub")} testId="row-display">
        <Select
          value={shownDisplay(settings, displays)}
          options={displays.map((d) => [d.id, d.name] as const)}
          label={tr("general.display")}
          testId="display-menu"
          onChange={(v) => void store.setValue("overlay_display", v)}
        />
      </Row>
    </Section>
  );
}
