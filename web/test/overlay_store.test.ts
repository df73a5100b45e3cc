// The overlay's state table, with fake timers for the 5 s strips and the 220 ms close, and a fake
// native side that records every command.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { CardAction, ServedCard, Settings } from "../src/bridge/protocol";
import { blockedReason, shortSessionName } from "../src/overlay/names";
import { CLOSE_MS, OverlayStore, STRIP_MS, type OverlayNative } from "../src/overlay/store";

const card = (id: string, type: ServedCard["type"] = "concept"): ServedCard => ({
  id, type, deck_id: "d", front: `front ${id}`, back: `back ${id}`, source_url: null, category: null,
});

// A promise with its resolver, for answers the test hands out when it wants.
function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: Error) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

class FakeNative implements OverlayNative {
  calls: string[] = [];
  settings: Settings = {};
  current: ServedCard | null = null;
  // Answers of "next", in order; null when exhausted.
  nextCards: (ServedCard | null)[] = [];
  failSave = false;
  held: ReturnType<typeof deferred<ServedCard | null>> | null = null;
  light: boolean | null = null;

  getSettings = () => Promise.resolve(this.settings);
  getCurrentCard = () => Promise.resolve(this.current);
  cardAction = (id: string, action: CardAction) => {
    this.calls.push(`${action} ${id}`);
    if (action === "next") {
      if (this.held) return this.held.promise;
      return Promise.resolve(this.nextCards.shift() ?? null);
    }
    if (action === "save_later" && this.failSave) return Promise.reject(new Error("disk full"));
    return Promise.resolve(null);
  };
  dismissOverlay = (mode: string, cardId: string | null) => {
    this.calls.push(`dismiss ${mode} ${cardId ?? "none"}`);
    return Promise.resolve();
  };
  resizeOverlay = (height: number) => {
    this.calls.push(`resize ${String(height)}`);
    return Promise.resolve();
  };
  focusSession = (session: string) => {
    this.calls.push(`focus ${session}`);
    return Promise.resolve();
  };
  setLightTheme = (light: boolean) => {
    this.light = light;
  };
}

let native: FakeNative;
let store: OverlayStore;
const flush = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => {
  vi.useFakeTimers();
  native = new FakeNative();
  store = new OverlayStore(native);
});
afterEach(() => vi.useRealTimers());

describe("modes", () => {
  it.each([
    ["show with a card", (s: OverlayStore) => s.onShow(card("a")), "card"],
    ["show without a card", (s: OverlayStore) => s.onShow(null), "hidden"],
    ["wait ended", (s: OverlayStore) => s.onWaitEnded({ session_id: "s1", project: "p" }), "arrival"],
    ["blocked", (s: OverlayStore) => s.onAgentBlocked({ session_id: "s1", project: null, message: "needs you" }), "blocked"],
    ["plain wait", (s: OverlayStore) => s.onAgentBlocked({ session_id: "s1", project: null, message: "Claude is waiting for your input" }), "hidden"],
  ])("hidden + %s → %s", (_, act, mode) => {
    act(store);
    expect(store.state.mode).toBe(mode);
  });

  it("blocked, then wait ended for the session: the item goes, a strip comes, mode arrival", () => {
    store.onAgentBlocked({ session_id: "s1", project: "proj", message: "Claude needs your permission to use Bash" });
    expect(store.state.blocked).toEqual([{ session: "s1", name: "proj", reason: "Allow Bash?" }]);
    store.onWaitEnded({ session_id: "s1", project: "proj" });
    expect(store.state.blocked).toEqual([]);
    expect(store.state.ready).toEqual([{ session: "s1", name: "proj" }]);
    expect(store.state.mode).toBe("arrival");
    // A blocked report for a session with a strip is ignored.
    store.onAgentBlocked({ session_id: "s1", project: "proj", message: "again" });
    expect(store.state.blocked).toEqual([]);
  });

  it("in card mode strips are added around the card, and a second card is dropped", () => {
    store.onShow(card("a"));
    store.onWaitEnded({ session_id: "s2", project: null });
    store.onAgentBlocked({ session_id: "s3", project: null, message: "x" });
    store.onShow(card("b"));
    expect(store.state.mode).toBe("card");
    expect(store.drawnCard()?.id).toBe("a");
    expect(store.state.history).toHaveLength(1);
  });

  it("overlay:hide clears everything and cancels the strip timers", () => {
    store.onShow(card("a"));
    store.onWaitEnded({ session_id: "s1", project: null });
    store.flip();
    store.onHide();
    expect(store.state).toMatchObject({ mode: "hidden", history: [], index: 0, flipped: false, ready: [], blocked: [], fading: false });
    expect(vi.getTimerCount()).toBe(0);
  });

  it("settings: language, strips' side and theme; a failed read keeps them", async () => {
    native.settings = { app_language: "korean", overlay_position: "top_left", theme: "light" };
    await store.readSettings();
    expect(store.state).toMatchObject({ language: "korean", stripsAbove: false });
    expect(native.light).toBe(true);
    native.getSettings = () => Promise.reject(new Error("x"));
    await store.readSettings();
    expect(store.state).toMatchObject({ language: "korean", stripsAbove: false });
    native.getSettings = () => Promise.resolve({ app_language: "klingon" });
    await store.readSettings();
    expect(store.state).toMatchObject({ language: "english", stripsAbove: true });
  });

  it("at start the current card becomes the history only when none came first", async () => {
    native.current = card("cur");
    await store.loadCurrent();
    expect(store.state.mode).toBe("card");
    expect(store.drawnCard()?.id).toBe("cur");
    const other = new OverlayStore(native);
    other.onWaitEnded({ session_id: "s", project: null });
    await other.loadCurrent();
    expect(other.state.mode).toBe("arrival");
  });
});

describe("strip timers and the automatic close", () => {
  it("a second wait:ended restarts the 5 s; the last strip gone fades and closes after 220 ms", async () => {
    store.onWaitEnded({ session_id: "s1", project: null });
    await vi.advanceTimersByTimeAsync(4000);
    store.onWaitEnded({ session_id: "s1", project: null });
    expect(store.state.ready).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(STRIP_MS - 1);
    expect(store.state.ready).toHaveLength(1);
    expect(store.state.fading).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(store.state.ready).toHaveLength(0);
    expect(store.state.fading).toBe(true);
    await vi.advanceTimersByTimeAsync(CLOSE_MS - 1);
    expect(native.calls).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(native.calls).toEqual(["dismiss this_wait none"]);
    expect(store.state).toMatchObject({ mode: "hidden", fading: false });
  });

  it("a new strip or card within the 220 ms cancels the close", async () => {
    store.onWaitEnded({ session_id: "s1", project: null });
    store.removeReady("s1");
    expect(store.state.fading).toBe(true);
    await vi.advanceTimersByTimeAsync(100);
    store.onWaitEnded({ session_id: "s2", project: null });
    expect(store.state.fading).toBe(false);
    store.removeReady("s2");
    await vi.advanceTimersByTimeAsync(100);
    store.onShow(card("new"));
    await vi.advanceTimersByTimeAsync(1000);
    expect(native.calls).toEqual([]);
    expect(store.state.mode).toBe("card");
  });

  it("Go on a blocked item focuses the session and removes its item and strip; ✕ sends nothing", () => {
    store.onAgentBlocked({ session_id: "b", project: null, message: "Claude Code needs your attention" });
    expect(store.state.blocked[0]?.reason).toBe("needs your attention");
    store.onWaitEnded({ session_id: "r", project: "R" });
    store.removeReady("r");
    store.goBlocked("b");
    expect(native.calls).toEqual(["focus b"]);
    expect(store.state.blocked).toEqual([]);
  });
});

describe("card gestures", () => {
  beforeEach(() => store.onShow(card("a")));

  it("next on a live unflipped card sends only next; on a flipped one complete then next", async () => {
    native.nextCards = [card("b"), card("c")];
    await store.next();
    expect(native.calls).toEqual(["next a"]);
    store.flip();
    await store.next();
    expect(native.calls).toEqual(["next a", "flip b", "complete b", "next b"]);
    expect(store.state).toMatchObject({ index: 2, flipped: false, refilling: false });
  });

  it("a fruitless next keeps the card and shows the refilling text; flipping again resends all", async () => {
    store.flip();
    await store.next();
    expect(store.drawnCard()?.id).toBe("a");
    expect(store.state.refilling).toBe(true);
    store.flip();
    await store.next();
    expect(native.calls).toEqual(["flip a", "complete a", "next a", "flip a", "complete a", "next a"]);
  });

  it("ignores next while one is pending: a double click consumes no unseen card", async () => {
    native.held = deferred();
    const first = store.next();
    void store.next();
    void store.next();
    native.held.resolve(card("b"));
    await first;
    expect(native.calls).toEqual(["next a"]);
    expect(store.state.history.map((c) => c.id)).toEqual(["a", "b"]);
  });

  it("an answer for an earlier showing is dropped", async () => {
    native.held = deferred();
    const pending = store.next();
    store.onHide();
    store.onShow(card("z"));
    native.held.resolve(card("b"));
    await pending;
    expect(store.state.history.map((c) => c.id)).toEqual(["z"]);
    native.held = null;
    native.nextCards = [card("y")];
    await store.next();
    expect(store.drawnCard()?.id).toBe("y");
  });

  it("✕ while a next is on its way closes again naming the card that next served", async () => {
    native.held = deferred();
    const pending = store.next();
    store.close();
    native.held.resolve(card("b"));
    await pending;
    expect(native.calls).toEqual(["next a", "dismiss this_wait a", "dismiss this_wait b"]);
    expect(store.state.mode).toBe("hidden");
    // A fruitless next leaves the closed card on the native side: the first close stands.
    store.onHide();
    store.onShow(card("c"));
    native.held = deferred();
    native.calls = [];
    const fruitless = store.next();
    store.close();
    native.held.resolve(null);
    await fruitless;
    expect(native.calls).toEqual(["next c", "dismiss this_wait c"]);
  });

  it("previous and next step through the history without commands", async () => {
    native.nextCards = [card("b")];
    await store.next();
    native.calls = [];
    store.prev();
    expect(store.state.index).toBe(0);
    expect(store.isLive()).toBe(false);
    store.flip();
    store.save();
    await store.next();
    expect(store.state.index).toBe(1);
    expect(native.calls).toEqual([]);
    store.prev();
    store.prev();
    expect(store.state.index).toBe(0);
  });

  it("save sends save_later once; a failure clears saved", async () => {
    store.save();
    store.save();
    expect(native.calls).toEqual(["save_later a"]);
    expect(store.state.saved).toBe(true);
    native.failSave = true;
    native.nextCards = [card("b")];
    await store.next();
    store.save();
    await flush();
    expect(store.state.saved).toBe(false);
  });

  it("✕ dismisses naming the newest card of the showing, even while reviewing an older one", async () => {
    native.nextCards = [card("b")];
    await store.next();
    store.prev();
    store.close();
    expect(native.calls.at(-1)).toBe("dismiss this_wait b");
    expect(store.state.mode).toBe("hidden");
  });
});

describe("height reports", () => {
  it("rounds up and reports each whole-pixel height once; 0 is never sent", () => {
    for (const h of [0, 212.2, 212.7, 213, 180]) store.reportHeight(h);
    expect(native.calls).toEqual(["resize 213", "resize 180"]);
  });

  it("reports the same height again for a showing after nothing was drawn", () => {
    for (const h of [180, 0, 180, 180]) store.reportHeight(h);
    expect(native.calls).toEqual(["resize 180", "resize 180"]);
  });
});

describe("names", () => {
  it.each([
    ["", "dev"],
    [undefined, "dev"],
    ["dev-preview", "dev"],
    ["abcdefgh", "abcdefgh"],
    ["0123456789abcdef0123456789abcdef0123", "012345"],
  ])("shortSessionName(%j) = %j", (id, name) => expect(shortSessionName(id)).toBe(name));

  it.each([
    ["Claude needs your permission to use Bash", "Allow Bash?"],
    ["Permission to run   npm test", "Allow npm test?"],
    ["Claude Code needs your attention", "needs your attention"],
    ["claude  wants a word", "wants a word"],
    ["", ""],
  ])("blockedReason(%j) = %j", (m, r) => expect(blockedReason(m)).toBe(r));

  it("a strip without a project names the session", () => {
    store.onWaitEnded({ session_id: "0123456789abcdef0123456789abcdef0123", project: null });
    store.onWaitEnded({ session_id: "dev-preview", project: "" });
    expect(store.state.ready.map((s) => s.name)).toEqual(["012345", "dev"]);
  });
});
