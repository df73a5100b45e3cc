// The panel's state outside the components: the settings map with its optimistic writes, the
// displays, the selected view, the agents' hook status and health, and the source switches.
import type { DisplayInfo, HealthStatus, HookStatus, Json, Settings } from "../bridge/protocol";
import { ignore } from "../lib/ignore";
import { Store } from "../lib/store";
import type { PanelNative } from "./native";
import { sourcesOf, withSource, type Source } from "../lib/settings_values";

export interface PanelView {
  settings: Settings | null;
  displays: readonly DisplayInfo[];
  view: string;
  hookStatus: HookStatus | null;
  health: HealthStatus | null;
  // The error of the last refused hook install or removal, per source, shown under its row.
  sourceErrors: Partial<Record<Source, string>>;
  // The switches whose change is still unanswered: drawn busy, and a click on them is ignored, so
  // the native side sees one change of a switch at a time.
  pending: readonly PendingSwitch[];
}

export type PendingSwitch = Source | "launch_at_login";

const initial: PanelView = {
  settings: null,
  displays: [],
  view: "settings",
  hookStatus: null,
  health: null,
  sourceErrors: {},
  pending: [],
};

export class PanelStore extends Store<PanelView> {
  // The last write of each key, with its number. A settings load answers with the map as it was
  // when the load was sent, so writes made since, and writes still unanswered, are laid over it.
  private readonly written = new Map<string, { value: Json; token: number; answered: boolean }>();
  private writes = 0;

  constructor(
    readonly native: PanelNative,
    private readonly setLightTheme: (light: boolean) => void,
  ) {
    super(initial);
  }

  // Settings, displays and health; errors of the first two keep what is shown.
  refresh(): Promise<void> {
    return Promise.all([this.loadSettings(), this.loadDisplays(), this.loadHealth()]).then(ignore);
  }

  onPanelView(view: string): void {
    this.set({ view });
    void this.refresh();
  }

  select(view: string): void {
    this.set({ view });
  }

  async loadSettings(): Promise<void> {
    const since = this.writes;
    let settings: Settings;
    try {
      settings = await this.native.getSettings();
    } catch {
      return;
    }
    const merged = { ...settings };
    for (const [key, w] of this.written) if (w.token > since || !w.answered) merged[key] = w.value;
    this.applySettings(merged);
  }

  private async loadDisplays(): Promise<void> {
    try {
      this.set({ displays: await this.native.getDisplays() });
    } catch {
      // The menu keeps the displays it has.
    }
  }

  async loadHealth(): Promise<void> {
    const [hookStatus, health] = await Promise.all([
      this.native.getHookStatus().catch(() => null),
      this.native.getHealth().catch(() => null),
    ]);
    this.set({ hookStatus, health });
  }

  private applySettings(settings: Settings) {
    this.setLightTheme(settings["theme"] === "light");
    this.set({ settings });
  }

  private setLocal(key: string, value: Json) {
    this.applySettings({ ...(this.state.settings ?? {}), [key]: value });
  }

  // Shown at once; a refused write reloads the stored map, so the control springs back.
  async setValue(key: string, value: Json): Promise<boolean> {
    this.setLocal(key, value);
    const token = ++this.writes;
    const entry = { value, token, answered: false };
    this.written.set(key, entry);
    let ok = true;
    try {
      await this.native.setSetting(key, value);
    } catch {
      ok = false;
    }
    entry.answered = true;
    if (!ok) {
      // The stored value wins: the reload below must not lay this write over it.
      if (this.written.get(key) === entry) this.written.delete(key);
      await this.loadSettings();
    }
    return ok;
  }

  isPending(which: PendingSwitch): boolean {
    return this.state.pending.includes(which);
  }

  // Runs one change of a switch, marked pending until it is answered; a click while it is
  // pending does nothing.
  private async once(which: PendingSwitch, change: () => Promise<void>): Promise<void> {
    if (this.isPending(which)) return;
    this.set({ pending: [...this.state.pending, which] });
    try {
      await change();
    } finally {
      this.set({ pending: this.state.pending.filter((p) => p !== which) });
    }
  }

  setLaunchAtLogin(enabled: boolean): Promise<void> {
    return this.once("launch_at_login", async () => {
      this.setLocal("launch_at_login", enabled);
      try {
        await this.native.setLaunchAtLogin(enabled);
      } catch {
        await this.loadSettings();
      }
    });
  }

  // A source switch: the sources list written first, then the agent's hook installed or removed.
  // A refused hook change shows its error under the row and puts the switch back.
  setSource(source: Source, on: boolean): Promise<void> {
    return this.once(source, () => this.changeSource(source, on));
  }

  private async changeSource(source: Source, on: boolean): Promise<void> {
    const before = sourcesOf(this.state.settings ?? {});
    this.set({ sourceErrors: this.withSourceError(source, null) });
    await this.setValue("enabled_sources", withSource(before, source, on));
    try {
      await this.native.setSourceHooks(source, on);
    } catch (e) {
      const message = e instanceof Error ? e.message : String(e);
      this.set({ sourceErrors: this.withSourceError(source, message) });
      const now = sourcesOf(this.state.settings ?? {});
      await this.setValue("enabled_sources", withSource(now, source, !on));
    }
    await this.loadHealth();
  }

  private withSourceError(source: Source, message: string | null): PanelView["sourceErrors"] {
    const errors: PanelView["sourceErrors"] = {};
    for (const other of ["claude_code", "codex"] as const) {
      const text = other === source ? message : this.state.sourceErrors[other];
      if (text !== null && text !== undefined) errors[other] = text;
    }
    return errors;
  }
}
