// The overlay's word that a showing is painted, against a document whose visibility the test
// turns and animation frames it runs one at a time.
import { describe, expect, it } from "vitest";
import {
  PAINTED_AFTER_FRAMES,
  reportPaintedWhenShown,
  type VisibleDocument,
} from "../src/overlay/painted";

class FakeDocument implements VisibleDocument {
  visibilityState: DocumentVisibilityState = "hidden";
  private listeners = new Set<() => void>();
  addEventListener(_type: "visibilitychange", listener: () => void) {
    this.listeners.add(listener);
  }
  removeEventListener(_type: "visibilitychange", listener: () => void) {
    this.listeners.delete(listener);
  }
  turn(state: DocumentVisibilityState) {
    this.visibilityState = state;
    this.listeners.forEach((l) => l());
  }
}

function watch() {
  const doc = new FakeDocument();
  let queued: (() => void)[] = [];
  let reports = 0;
  const stop = reportPaintedWhenShown(
    doc,
    (callback) => queued.push(callback),
    () => ++reports,
  );
  // Animation frames: the callbacks queued before each run, those they queue wait for the next.
  const runFrames = (n: number) => {
    for (let i = 0; i < n; ++i) {
      const due = queued;
      queued = [];
      due.forEach((c) => c());
    }
  };
  // Runs frames until the next report (at most 10): how many it took, 0 for none.
  const framesToReport = () => {
    const before = reports;
    for (let i = 1; i <= 10; ++i) {
      runFrames(1);
      if (reports > before) return i;
    }
    return 0;
  };
  return { doc, stop, runFrames, framesToReport, reports: () => reports };
}

describe("reportPaintedWhenShown", () => {
  it("reports the frames after each showing, not on hiding", () => {
    const w = watch();
    w.doc.turn("visible");
    expect(w.framesToReport()).toBe(PAINTED_AFTER_FRAMES);
    w.doc.turn("hidden");
    expect(w.framesToReport()).toBe(0);
    w.doc.turn("visible");
    expect(w.framesToReport()).toBe(PAINTED_AFTER_FRAMES);
    expect(w.reports()).toBe(2);
  });

  it("drops the frames of a showing hidden before they ran, and reports after stop no more", () => {
    const w = watch();
    w.doc.turn("visible");
    w.runFrames(1);
    w.doc.turn("hidden");
    // The next showing: the last one's frames would run out in its own, too early.
    w.doc.turn("visible");
    expect(w.framesToReport()).toBe(PAINTED_AFTER_FRAMES);
    expect(w.framesToReport()).toBe(0);
    w.doc.turn("hidden");
    w.doc.turn("visible");
    w.stop();
    expect(w.framesToReport()).toBe(0);
    w.doc.turn("hidden");
    w.doc.turn("visible");
    expect(w.framesToReport()).toBe(0);
    expect(w.reports()).toBe(1);
  });
});
