// The onboarding store when the first settings read fails: a write from the header's language menu
// is shown but never stands in for the stored map, the poll keeps reading until the map arrives,
// and the map that arrives keeps the write and every stored list.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Json, OnboardingState, Settings } from "../src/bridge/protocol";
import { categoriesOf, toggled } from "../src/lib/settings_values";
import { OnboardingStore, POLL_MS, type OnboardingNative } from "../src/onboarding/store";

const STATE: OnboardingState = {
  claude: { present: false, connected: false, taken_by_other: false },
  codex: { present: false, connected: false, taken_by_other: false },
  done: false,
};

// A stored map behind a settings read that fails until `readable` is set.
class FakeNative {
  stored: Settings = { app_language: "english", news_enabled: true, news_categories: ["tech", "world"] };
  readable = false;
  reads = 0;
  writes: string[] = [];

  native(): OnboardingNative {
    return {
      getOnboardingState: () => Promise.resolve(STATE),
      getSettings: () => {
        this.reads += 1;
        return this.readable ? Promise.resolve({ ...this.stored }) : Promise.reject(new Error("database is locked"));
      },
      setSetting: (key: string, value: Json) => {
        this.writes.push(`${key}=${JSON.stringify(value)}`);
        this.stored[key] = value;
        return Promise.resolve();
      },
      finishOnboarding: () => Promise.resolve(),
    };
  }
}

describe("onboarding store with an unreadable first settings map", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it("keeps a header language write apart from the map, polls until the map arrives, then lays it over", async () => {
    const fake = new FakeNative();
    const store = new OnboardingStore(fake.native());
    await store.start();
    expect(store.state.settings).toBeNull();

    await store.setValue("app_language", "german");
    // Shown at once, written, and still no map: Continue stays disabled and the poll keeps reading.
    expect(store.value("app_language")).toBe("german");
    expect(store.state.settings).toBeNull();
    expect(fake.writes).toEqual(['app_language="german"']);
    await vi.advanceTimersByTimeAsync(POLL_MS * 2);
    expect(fake.reads).toBe(3);
    expect(store.state.settings).toBeNull();

    // The store answers again: the whole stored map, the write kept, and the poll stops reading it.
    fake.readable = true;
    fake.stored["app_language"] = "english";
    await vi.advanceTimersByTimeAsync(POLL_MS);
    expect(store.state.settings).toEqual({ app_language: "german", news_enabled: true, news_categories: ["tech", "world"] });
    await vi.advanceTimersByTimeAsync(POLL_MS * 2);
    expect(fake.reads).toBe(4);
    store.stop();
  });

  it("a category ticked after the map arrives extends the stored list instead of replacing it", async () => {
    const fake = new FakeNative();
    const store = new OnboardingStore(fake.native());
    await store.start();
    await store.setValue("app_language", "korean");
    fake.readable = true;
    await vi.advanceTimersByTimeAsync(POLL_MS);
    // As the category chips do it: the list drawn from the page's map, toggled, written whole.
    await store.setValue("news_categories", toggled(categoriesOf(store.state.settings ?? {}), "science"));
    expect(fake.stored["news_categories"]).toEqual(["tech", "world", "science"]);
    expect(fake.stored["app_language"]).toBe("korean");
    store.stop();
  });
});
