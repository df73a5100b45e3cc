// The overlay's state outside the components: what is drawn (mode, the cards of this showing, the
// strips and blocked items), the strip and close timers, and the commands each change sends.
import type { AgentBlocked, CardAction, ServedCard, Settings, WaitEnded } from "../bridge/protocol";
import { normalizeLanguage, type Language } from "../i18n/languages";
import { ignore } from "../lib/ignore";
import { blockedReason, isPlainWait, shortSessionName } from "./names";

export type Mode = "hidden" | "card" | "arrival" | "blocked";

export interface ReadyStrip {
  session: string;
  name: string;
}
export interface BlockedItem extends ReadyStrip {
  reason: string;
}

export interface OverlayView {
  mode: Mode;
  history: readonly ServedCard[];
  index: number;
  flipped: boolean;
  saved: boolean;
  refilling: boolean;
  ready: readonly ReadyStrip[];
  blocked: readonly BlockedItem[];
  fading: boolean;
  language: Language;
  stripsAbove: boolean;
}

// What the store needs from the native side (the bridge's wrappers in the page, fakes in tests).
export interface OverlayNative {
  getSettings(): Promise<Settings>;
  getCurrentCard(): Promise<ServedCard | null>;
  cardAction(cardId: string, action: CardAction): Promise<ServedCard | null>;
  dismissOverlay(mode: string, cardId: string | null): Promise<void>;
  resizeOverlay(height: number): Promise<void>;
  focusSession(sessionId: string): Promise<void>;
  setLightTheme(light: boolean): void;
}

export const STRIP_MS = 5000;
export const CLOSE_MS = 220;

const initial: OverlayView = {
  mode: "hidden",
  history: [],
  index: 0,
  flipped: false,
  saved: false,
  refilling: false,
  ready: [],
  blocked: [],
  fading: false,
  language: "english",
  stripsAbove: true,
};

export class OverlayStore {
  private view: OverlayView = initial;
  private readonly listeners = new Set<() => void>();
  private readonly stripTimers = new Map<string, ReturnType<typeof setTimeout>>();
  private closeTimer: ReturnType<typeof setTimeout> | null = null;
  private closeKey = "";
  private lastHeight = 0;
  private nextPending = false;
  // Bumped whenever the history is replaced, so an answer for an older showing is dropped.
  private showing = 0;

  constructor(private readonly native: OverlayNative) {}

  get state(): OverlayView {
    return this.view;
  }

  subscribe(fn: () => void): () => void {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  }

  // A new history: answers still on their way for the old one are dropped when they come.
  private newShowing() {
    this.showing++;
    this.nextPending = false;
  }

  drawnCard(): ServedCard | null {
    return this.view.history[this.view.index] ?? null;
  }

  isLive(): boolean {
    return this.view.index === this.view.history.length - 1;
  }

  // The card the native side holds as current: the newest of this showing, when a card is drawn.
  private shownCardId(): string | null {
    if (this.view.mode !== "card") return null;
    return this.view.history[this.view.history.length - 1]?.id ?? null;
  }

  private set(change: Partial<OverlayView>) {
    const before = this.drawnCard();
    this.view = { ...this.view, ...change };
    if (this.drawnCard() !== before && !("refilling" in change))
      this.view = { ...this.view, refilling: false };
    this.reconcileClose();
    for (const fn of this.listeners) fn();
  }

  // Settings: language, the strips' side and the theme. A failure keeps the previous values.
  async readSettings(): Promise<void> {
    let settings: Settings;
    try {
      settings = await this.native.getSettings();
    } catch {
      return;
    }
    const position = settings["overlay_position"];
    const text = typeof position === "string" ? position : "bottom_right";
    this.native.setLightTheme(settings["theme"] === "light");
    this.set({ language: normalizeLanguage(settings["app_language"]), stripsAbove: !text.startsWith("top") });
  }

  // The card the native side already holds when the page starts.
  async loadCurrent(): Promise<void> {
    let card: ServedCard | null;
    try {
      card = await this.native.getCurrentCard();
    } catch {
      return;
    }
    if (!card || this.view.history.length > 0) return;
    this.newShowing();
    this.set({ history: [card], index: 0, mode: this.view.mode === "hidden" ? "card" : this.view.mode });
  }

  // Events.
  onShow(card: ServedCard | null): void {
    void this.readSettings();
    // A card that arrives while one is drawn is dropped; the native side sends none while busy.
    if (this.view.mode === "card" || !card) return;
    this.newShowing();
    this.set({ history: [card], index: 0, flipped: false, saved: false, refilling: false, mode: "card" });
  }

  onWaitEnded(payload: WaitEnded): void {
    const session = payload.session_id;
    const name = payload.project || shortSessionName(session);
    const ready = this.view.ready.some((s) => s.session === session)
      ? this.view.ready
      : [...this.view.ready, { session, name }];
    this.cancelStripTimer(session);
    this.stripTimers.set(
      session,
      setTimeout(() => {
        this.stripTimers.delete(session);
        this.set({ ready: this.view.ready.filter((s) => s.session !== session) });
      }, STRIP_MS),
    );
    this.set({
      ready,
      blocked: this.view.blocked.filter((b) => b.session !== session),
      mode: this.view.mode === "card" ? "card" : "arrival",
    });
  }

  onAgentBlocked(payload: AgentBlocked): void {
    const message = (payload.message ?? "").trim();
    const session = payload.session_id;
    if (isPlainWait(message) || this.view.ready.some((s) => s.session === session)) return;
    const blocked = this.view.blocked.some((b) => b.session === session)
      ? this.view.blocked
      : [
          ...this.view.blocked,
          { session, name: payload.project || shortSessionName(session), reason: blockedReason(message) },
        ];
    this.set({ blocked, mode: this.view.mode === "hidden" ? "blocked" : this.view.mode });
  }

  onHide(): void {
    for (const timer of this.stripTimers.values()) clearTimeout(timer);
    this.stripTimers.clear();
    this.newShowing();
    this.set({ ...initial, language: this.view.language, stripsAbove: this.view.stripsAbove });
  }

  // Card gestures.
  flip(): void {
    if (!this.drawnCard() || this.view.flipped) return;
    const card = this.drawnCard();
    this.set({ flipped: true });
    if (card && this.isLive()) this.native.cardAction(card.id, "flip").catch(ignore);
  }

  async next(): Promise<void> {
    const card = this.drawnCard();
    // One next at a time: a second click while one is on its way would consume an unseen card.
    if (!card || this.nextPending) return;
    if (!this.isLive()) {
      this.set({ index: this.view.index + 1, flipped: false });
      return;
    }
    const wasFlipped = this.view.flipped;
    const showing = this.showing;
    this.nextPending = true;
    this.set({ flipped: false });
    try {
      if (wasFlipped) await this.native.cardAction(card.id, "complete").catch(ignore);
      const served = await this.native.cardAction(card.id, "next").catch(() => null);
      if (showing !== this.showing) return;
      // Closed while the next was on its way: the native side now holds the served card, so the
      // close that named the previous one was ignored there; close again naming this one.
      if (this.view.mode === "hidden") {
        if (served) this.native.dismissOverlay("this_wait", served.id).catch(ignore);
        return;
      }
      if (served)
        this.set({ history: [...this.view.history, served], index: this.view.index + 1, saved: false, refilling: false });
      else this.set({ refilling: true });
    } finally {
      if (showing === this.showing) this.nextPending = false;
    }
  }

  prev(): void {
    if (this.view.index > 0) this.set({ index: this.view.index - 1, flipped: false });
  }

  save(): void {
    const card = this.drawnCard();
    if (!card || !this.isLive() || this.view.saved) return;
    this.set({ saved: true });
    this.native.cardAction(card.id, "save_later").catch(() => {
      if (this.drawnCard() === card) this.set({ saved: false });
    });
  }

  close(): void {
    this.native.dismissOverlay("this_wait", this.shownCardId()).catch(ignore);
    this.set({ mode: "hidden" });
  }

  // Strips and blocked items.
  goReady(session: string): void {
    this.native.focusSession(session).catch(ignore);
    this.removeReady(session);
  }

  goBlocked(session: string): void {
    this.native.focusSession(session).catch(ignore);
    this.cancelStripTimer(session);
    this.set({
      blocked: this.view.blocked.filter((b) => b.session !== session),
      ready: this.view.ready.filter((s) => s.session !== session),
    });
  }

  removeReady(session: string): void {
    this.cancelStripTimer(session);
    this.set({ ready: this.view.ready.filter((s) => s.session !== session) });
  }

  removeBlocked(session: string): void {
    this.set({ blocked: this.view.blocked.filter((b) => b.session !== session) });
  }

  // The content's height, reported when it changes by a whole pixel.
  // Nothing drawn (the overlay hidden) forgets the last height: the next showing reports its own
  // again, which the native side waits for before it puts the panel on screen.
  reportHeight(height: number): void {
    const rounded = Math.ceil(height);
    if (rounded <= 0) {
      this.lastHeight = 0;
      return;
    }
    if (rounded === this.lastHeight) return;
    this.lastHeight = rounded;
    this.native.resizeOverlay(rounded).catch(ignore);
  }

  private cancelStripTimer(session: string) {
    const timer = this.stripTimers.get(session);
    if (timer !== undefined) clearTimeout(timer);
    this.stripTimers.delete(session);
  }

  // Strips alone that are all gone: fade, then close. A change of the mode or of the counts
  // before the close cancels it.
  private reconcileClose() {
    const { mode, ready, blocked } = this.view;
    const key = `${mode}/${String(ready.length)}/${String(blocked.length)}`;
    if (this.closeTimer !== null && key !== this.closeKey) {
      clearTimeout(this.closeTimer);
      this.closeTimer = null;
      this.view = { ...this.view, fading: false };
    }
    const empty = (mode === "arrival" || mode === "blocked") && ready.length === 0 && blocked.length === 0;
    if (!empty || this.closeTimer !== null) return;
    this.closeKey = key;
    this.view = { ...this.view, fading: true };
    this.closeTimer = setTimeout(() => {
      this.closeTimer = null;
      this.native.dismissOverlay("this_wait", null).catch(ignore);
      this.set({ mode: "hidden", fading: false });
    }, CLOSE_MS);
  }
}
