// The panel store's writes: shown at once, rolled back to the stored map when refused, not undone
// by a settings load that raced them, and the source switches with a refused hook change.
import { describe, expect, it } from "vitest";
import type { Json, Settings } from "../src/bridge/protocol";
import type { PanelNative } from "../src/panel/native";
import { PanelStore } from "../src/panel/store";

function deferred<T>() {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((res) => (resolve = res));
  return { promise, resolve };
}

// The stored map behind the fake: set_setting changes it unless the key is refused.
class FakeNative {
  stored: Settings = {};
  refuse = new Set<string>();
  hooksError: string | null = null;
  calls: string[] = [];
  heldSettings: ReturnType<typeof deferred<Settings>> | null = null;
  heldSwitch: ReturnType<typeof deferred<undefined>> | null = null;

  native(): PanelNative {
    const unused = () => Promise.reject(new Error("not in this test"));
    return {
      getSettings: async () => {
        this.calls.push("get_settings");
        const snapshot = { ...this.stored };
        if (this.heldSettings) return this.heldSettings.promise;
        return snapshot;
      },
      setSetting: async (key: string, value: Json) => {
        this.calls.push(`set_setting ${key}=${JSON.stringify(value)}`);
        await Promise.resolve();
        if (this.refuse.has(key)) throw new Error("refused");
        this.stored[key] = value;
      },
      setLaunchAtLogin: async (enabled: boolean) => {
        this.calls.push(`set_launch_at_login ${String(enabled)}`);
        await Promise.resolve();
        if (this.heldSwitch) return this.heldSwitch.promise;
        throw new Error("no autostart directory");
      },
      getDisplays: () => Promise.resolve([]),
      getHookStatus: () => Promise.resolve({ claude: true, codex: false }),
      setSourceHooks: async (source: string, enabled: boolean) => {
        this.calls.push(`set_source_hooks ${source} ${String(enabled)}`);
        await Promise.resolve();
        if (this.heldSwitch) await this.heldSwitch.promise;
        if (this.hooksError) throw new Error(this.hooksError);
      },
      getHealth: () => Promise.reject(new Error("unreadable")),
      getDiagnostics: unused,
      getRemoteSetup: unused,
      getStats: unused,
      getSavedLinks: unused,
      deleteSavedLink: unused,
      getAppVersion: unused,
      checkForUpdates: unused,
      installUpdate: unused,
      openContact: unused,
    };
  }
}

async function loaded(stored: Settings) {
  const fake = new FakeNative();
  fake.stored = stored;
  let light = false;
  const store = new PanelStore(fake.native(), (l) => (light = l));
  await store.refresh();
  return { fake, store, light: () => light };
}

describe("panel store", () => {
  it("shows a write at once and keeps it when stored; a refused one springs back to the stored value", async () => {
    const { fake, store, light } = await loaded({ trigger_delay_sec: 3, theme: "dark" });
    const written = store.setValue("theme", "light");
    expect(store.state.settings?.["theme"]).toBe("light");
    expect(light()).toBe(true);
    expect(await written).toBe(true);

    fake.refuse.add("trigger_delay_sec");
    const refused = store.setValue("trigger_delay_sec", 9);
    expect(store.state.settings?.["trigger_delay_sec"]).toBe(9);
    expect(await refused).toBe(false);
    expect(store.state.settings?.["trigger_delay_sec"]).toBe(3);
    expect(fake.calls.at(-1)).toBe("get_settings");
  });

  it("a load answered while a write is on its way does not undo the write", async () => {
    const { fake, store } = await loaded({ overlay_position: "bottom_right" });
    fake.heldSettings = deferred<Settings>();
    const load = store.loadSettings();
    const write = store.setValue("overlay_position", "top_left");
    // The load's answer predates the write.
    fake.heldSettings.resolve({ overlay_position: "bottom_right" });
    await load;
    expect(store.state.settings?.["overlay_position"]).toBe("top_left");
    await write;
  });

  it("a refused launch at login reloads the stored map", async () => {
    const { store } = await loaded({ launch_at_login: false });
    await store.setLaunchAtLogin(true);
    expect(store.state.settings?.["launch_at_login"]).toBe(false);
  });

  it("health that cannot be read is absent, the hook status that can is kept", async () => {
    const { store } = await loaded({});
    expect(store.state.health).toBeNull();
    expect(store.state.hookStatus).toEqual({ claude: true, codex: false });
  });

  it("a source switch writes the list, then the hooks; a refused hook change shows why and switches back", async () => {
    const { fake, store } = await loaded({ enabled_sources: "claude_code" });
    await store.setSource("codex", true);
    expect(fake.stored["enabled_sources"]).toEqual(["claude_code", "codex"]);
    expect(fake.calls.slice(-2)).toEqual([
      'set_setting enabled_sources=["claude_code","codex"]',
      "set_source_hooks codex true",
    ]);

    fake.hooksError = "~/.claude/settings.json is not valid JSON";
    await store.setSource("claude_code", false);
    expect(store.state.sourceErrors).toEqual({ claude_code: "~/.claude/settings.json is not valid JSON" });
    expect(fake.stored["enabled_sources"]).toEqual(["codex", "claude_code"]);
    expect(store.state.settings?.["enabled_sources"]).toEqual(["codex", "claude_code"]);

    // The next try clears the old reason.
    fake.hooksError = null;
    await store.setSource("claude_code", false);
    expect(store.state.sourceErrors).toEqual({});
    expect(fake.stored["enabled_sources"]).toEqual(["codex"]);
  });

  it("a switch stays busy until its change is answered and lets no second click through", async () => {
    const { fake, store } = await loaded({ enabled_sources: ["claude_code"], launch_at_login: false });
    fake.heldSwitch = deferred<undefined>();
    const first = store.setSource("codex", true);
    const login = store.setLaunchAtLogin(true);
    await new Promise((r) => setTimeout(r, 0));
    expect(store.state.pending).toEqual(["codex", "launch_at_login"]);
    expect(store.isPending("claude_code")).toBe(false);

    const before = fake.calls.length;
    await store.setSource("codex", false); // ignored while pending
    await store.setLaunchAtLogin(false);
    expect(fake.calls.length).toBe(before);

    fake.heldSwitch.resolve(undefined);
    await Promise.all([first, login]);
    expect(store.state.pending).toEqual([]);
    expect(store.state.settings?.["launch_at_login"]).toBe(true);
    expect(fake.calls.filter((c) => c.startsWith("set_source_hooks"))).toEqual(["set_source_hooks codex true"]);

    // A refused change ends the busy state too, with the switch put back.
    fake.heldSwitch = null;
    fake.hooksError = "no home directory";
    await store.setSource("codex", false);
    expect(store.state.pending).toEqual([]);
    expect(store.state.sourceErrors).toEqual({ codex: "no home directory" });
    await store.setSource("codex", false);
    expect(fake.calls.filter((c) => c === "set_source_hooks codex false")).toHaveLength(2);
  });

  it("panel:view selects its view and refreshes", async () => {
    const { fake, store } = await loaded({});
    fake.stored = { theme: "light" };
    store.onPanelView("stats");
    expect(store.state.view).toBe("stats");
    await new Promise((r) => setTimeout(r, 0));
    expect(store.state.settings?.["theme"]).toBe("light");
  });
});
