// The About section's state: the version, fetched once, and the update check and install.
import type { UpdateCheck } from "../bridge/protocol";
import { Store } from "../lib/store";
import type { PanelNative } from "./native";

export interface AboutView {
  version: string | null;
  check: UpdateCheck | null;
  checking: boolean;
  installing: boolean;
  installFailed: boolean;
}

export class AboutStore extends Store<AboutView> {
  private versionAsked = false;

  constructor(private readonly native: PanelNative) {
    super({ version: null, check: null, checking: false, installing: false, installFailed: false });
  }

  loadVersion(): void {
    if (this.versionAsked) return;
    this.versionAsked = true;
    this.native.getAppVersion().then(
      (version) => this.set({ version }),
      () => undefined,
    );
  }

  // A check that fails stores nothing, so no status shows.
  async check(): Promise<void> {
    if (this.state.checking) return;
    this.set({ check: null, installFailed: false, checking: true });
    try {
      this.set({ check: await this.native.checkForUpdates() });
    } catch {
      // No status line.
    }
    this.set({ checking: false });
  }

  // On success the application restarts; an error marks the failure and enables the button.
  async install(): Promise<void> {
    if (this.state.installing) return;
    this.set({ installFailed: false, installing: true });
    try {
      await this.native.installUpdate();
      this.set({ installing: false });
    } catch {
      this.set({ installing: false, installFailed: true });
    }
  }

  // The status line's key and its placeholder, or none.
  status(): { key: string; v?: string } | null {
    const { installFailed, check } = this.state;
    if (installFailed) return { key: "about.installfail" };
    if (!check) return null;
    if (check.update_available) return { key: "about.available", v: check.latest ?? "" };
    return { key: check.checked ? "about.uptodate" : "about.checkfail" };
  }
}
