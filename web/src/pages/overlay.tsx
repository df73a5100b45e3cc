// The overlay page's entry: the store over the bridge's commands, drawn into #root, and the word
// to the native side that a showing is painted.
import { render } from "preact";
import "../theme/theme.css";
import * as commands from "../bridge/commands";
import { ignore } from "../lib/ignore";
import { OverlayPage } from "../overlay/OverlayPage";
import { reportPaintedWhenShown } from "../overlay/painted";
import { OverlayStore } from "../overlay/store";

const store = new OverlayStore({
  getSettings: commands.getSettings,
  getCurrentCard: commands.getCurrentCard,
  cardAction: commands.cardAction,
  dismissOverlay: (mode, cardId) => commands.dismissOverlay(mode, cardId),
  resizeOverlay: commands.resizeOverlay,
  focusSession: commands.focusSession,
  setLightTheme: (light) => document.documentElement.classList.toggle("light", light),
});

reportPaintedWhenShown(
  document,
  (callback) => requestAnimationFrame(callback),
  () => void commands.overlayPainted().catch(ignore),
);

const root = document.getElementById("root");
if (root) render(<OverlayPage store={store} />, root);
