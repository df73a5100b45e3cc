// The onboarding page's state outside the components: the step, the agents' onboarding state
// (polled every 5 s), the settings map with its writes, and the text of the last failed write.
import type { Json, OnboardingState, Settings } from "../bridge/protocol";
import { Store } from "../lib/store";

export interface OnboardingNative {
  getOnboardingState(): Promise<OnboardingState>;
  getSettings(): Promise<Settings>;
  setSetting(key: string, value: Json): Promise<void>;
  finishOnboarding(): Promise<void>;
}

export interface OnboardingView {
  step: 0 | 1 | 2;
  onboarding: OnboardingState | null;
  // The stored map with the page's writes laid over it; null until it has been read once.
  settings: Settings | null;
  // Writes made while the stored map could not be read yet: shown (the header's language) and
  // laid over the map when it arrives, never taken for the map itself.
  earlyWrites: Settings;
  failedWrite: string;
}

export const POLL_MS = 5000;

function reason(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}

export class OnboardingStore extends Store<OnboardingView> {
  private timer: ReturnType<typeof setInterval> | null = null;

  constructor(private readonly native: OnboardingNative) {
    super({ step: 0, onboarding: null, settings: null, earlyWrites: {}, failedWrite: "" });
  }

  // What a control shows: the stored map, or before it arrives the writes made meanwhile.
  value(key: string): Json | undefined {
    return (this.state.settings ?? this.state.earlyWrites)[key];
  }

  // Both fetched together, each kept on its own: the frame with its way out is drawn as soon as
  // the onboarding state is known, and the poll fetches the settings again while they are missing.
  async start(): Promise<void> {
    this.stop();
    this.timer = setInterval(() => void this.poll(), POLL_MS);
    await Promise.all([this.loadState(), this.loadSettings()]);
  }

  stop(): void {
    if (this.timer !== null) clearInterval(this.timer);
    this.timer = null;
  }

  async poll(): Promise<void> {
    await Promise.all([this.loadState(), this.state.settings ? Promise.resolve() : this.loadSettings()]);
  }

  private async loadState() {
    try {
      this.set({ onboarding: await this.native.getOnboardingState() });
    } catch {
      // The next poll tries again.
    }
  }

  private async loadSettings() {
    try {
      const settings = await this.native.getSettings();
      // A write made while the map was missing or on its way stays.
      this.set({ settings: { ...settings, ...this.state.earlyWrites, ...(this.state.settings ?? {}) } });
    } catch {
      // The next poll tries again.
    }
  }

  // Shown at once; a refused write is named under the step and the control keeps the choice.
  async setValue(key: string, value: Json): Promise<void> {
    const { settings, earlyWrites } = this.state;
    if (settings) this.set({ settings: { ...settings, [key]: value } });
    else this.set({ earlyWrites: { ...earlyWrites, [key]: value } });
    try {
      await this.native.setSetting(key, value);
    } catch (e) {
      this.set({ failedWrite: `${key}: ${reason(e)}` });
    }
  }

  next(): void {
    if (this.state.step < 2) this.set({ step: (this.state.step + 1) as 1 | 2 });
  }

  // The native side marks onboarding done and hides the window; a refusal is named like a write's.
  async finish(): Promise<void> {
    try {
      await this.native.finishOnboarding();
    } catch (e) {
      this.set({ failedWrite: `onboarding_done: ${reason(e)}` });
    }
  }
}
