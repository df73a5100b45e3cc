// Tells the native side when the page's drawing is in the window on screen again: the window is
// mapped clear, as the engine paints it only once it is shown and its first frame would hold the
// picture kept from the last showing. The document turns visible at the map; the engine's first
// frames after it may not have reached the window yet (two were too few under KWin).

// What the watch needs of the document: its visibility and the event that it changed.
export interface VisibleDocument {
  readonly visibilityState: DocumentVisibilityState;
  addEventListener(type: "visibilitychange", listener: () => void): void;
  removeEventListener(type: "visibilitychange", listener: () => void): void;
}

export const PAINTED_AFTER_FRAMES = 3;

// Calls `report` PAINTED_AFTER_FRAMES animation frames after each time the document turns
// visible, unless it was hidden again meanwhile (the frames of a hidden page wait for its next
// showing, too early for that one). Answers the function that stops the watch.
export function reportPaintedWhenShown(
  doc: VisibleDocument,
  frame: (callback: () => void) => void,
  report: () => void,
): () => void {
  let showing = 0;
  const onChange = () => {
    const current = ++showing;
    if (doc.visibilityState !== "visible") return;
    const after = (left: number) => {
      if (current !== showing) return;
      if (left === 0) report();
      else frame(() => after(left - 1));
    };
    after(PAINTED_AFTER_FRAMES);
  };
  doc.addEventListener("visibilitychange", onChange);
  return () => {
    ++showing;
    doc.removeEventListener("visibilitychange", onChange);
  };
}
