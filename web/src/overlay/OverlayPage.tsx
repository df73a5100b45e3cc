// The overlay page: the card of this showing with the strips and blocked items around it, drawn
// from the store; at start it reads the settings, watches its height, listens to the overlay's
// events, tells the native side it is ready and picks up the card already served.
import type { ComponentChild } from "preact";
import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import * as events from "../bridge/events";
import { CardView } from "../components/CardView";
import { makeTranslator } from "../i18n/translator";
import { useDocumentLanguage } from "../lib/document_language";
import { ignore } from "../lib/ignore";
import { BlockedStrips } from "./BlockedStrips";
import { ReadyStrips } from "./ReadyStrips";
import type { OverlayStore } from "./store";

export interface Props {
  store: OverlayStore;
}

const OVERLAY_CLASS = "overlay-window";

function useStore(store: OverlayStore) {
  const [view, setView] = useState(store.state);
  useEffect(() => store.subscribe(() => setView(store.state)), [store]);
  return view;
}

export function OverlayPage({ store }: Props) {
  const view = useStore(store);
  const container = useRef<HTMLDivElement>(null);

  useEffect(() => {
    void store.readSettings();
    const roots = [document.documentElement, document.body];
    roots.forEach((el) => el.classList.add(OVERLAY_CLASS));
    const observer = new ResizeObserver((entries) => {
      for (const entry of entries) store.reportHeight(entry.target.getBoundingClientRect().height);
    });
    if (container.current) observer.observe(container.current);
    const subscriptions = Promise.all([
      events.onOverlayShow((p) => store.onShow(p.card)),
      events.onWaitEnded((p) => store.onWaitEnded(p)),
      events.onAgentBlocked((p) => store.onAgentBlocked(p)),
      events.onOverlayHide(() => store.onHide()),
    ]);
    void subscriptions.then(async () => {
      await events.ready().catch(ignore);
      await store.loadCurrent();
    });
    return () => {
      observer.disconnect();
      roots.forEach((el) => el.classList.remove(OVERLAY_CLASS));
      void subscriptions.then((offs) => offs.forEach((off) => off()));
    };
  }, [store]);

  // Measured after every drawing, not only when the engine reports a resize: while the panel is
  // hidden the engine runs no rendering updates (so no resize observations), and the native side
  // waits for this height before it first shows the panel for a new card or strip.
  useDocumentLanguage(view.language);
  useLayoutEffect(() => {
    if (container.current) store.reportHeight(container.current.getBoundingClientRect().height);
  });

  const tr = makeTranslator(view.language);
  const card = view.mode === "card" ? store.drawnCard() : null;
  const ready = view.ready.length > 0 && (
    <ReadyStrips strips={view.ready} tr={tr} onGo={(s) => store.goReady(s)} onClose={(s) => store.removeReady(s)} />
  );
  const blocked = view.blocked.length > 0 && (
    <BlockedStrips items={view.blocked} tr={tr} onGo={(s) => store.goBlocked(s)} onClose={(s) => store.removeBlocked(s)} />
  );
  const cardBlock = card && (
    <div class="flex flex-col gap-1.5">
      <CardView
        card={card}
        flipped={view.flipped}
        isLive={store.isLive()}
        canPrev={view.index > 0}
        saved={view.saved}
        lang={view.language}
        onFlip={() => store.flip()}
        onNext={() => void store.next()}
        onPrev={() => store.prev()}
        onClose={() => store.close()}
        onSave={() => store.save()}
      />
      {view.refilling && (
        // On the card's own surface: the window around it is clear, over any wallpaper.
        <div
          data-testid="card-refilling"
          class="self-center rounded-[12px] border border-[var(--glass-border)] bg-[var(--glass-bg)] px-3 py-1 text-center text-[12px] text-[var(--glass-text-dim)]"
        >
          {tr("card.refilling")}
        </div>
      )}
    </div>
  );

  let groups: ComponentChild[] = [];
  if (view.mode === "card")
    groups = view.stripsAbove ? [blocked, ready, cardBlock] : [cardBlock, ready, blocked];
  else if (view.mode === "arrival" || view.mode === "blocked") groups = [ready, blocked];

  return (
    <div
      ref={container}
      data-testid="overlay"
      data-mode={view.mode}
      class={`mx-auto flex w-full max-w-[320px] flex-col gap-1.5 ${view.fading ? "fade-out" : "opacity-100 transition-opacity duration-[220ms]"}`}
    >
      {groups.filter(Boolean)}
    </div>
  );
}
