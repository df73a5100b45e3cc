// One subscription per event the pages handle; each resolves to its unsubscribe function.
import { listen } from "./native";
import {
  readAgentBlocked,
  readOverlayShow,
  readPanelView,
  readWaitEnded,
  type AgentBlocked,
  type OverlayShow,
  type PanelView,
  type WaitEnded,
} from "./protocol";

export type Unsubscribe = () => void;

export const onOverlayShow = (fn: (p: OverlayShow) => void) =>
  listen("overlay:show", (payload) => fn(readOverlayShow(payload)));
export const onWaitEnded = (fn: (p: WaitEnded) => void) =>
  listen("wait:ended", (payload) => fn(readWaitEnded(payload)));
export const onAgentBlocked = (fn: (p: AgentBlocked) => void) =>
  listen("agent:blocked", (payload) => fn(readAgentBlocked(payload)));
export const onOverlayHide = (fn: () => void) => listen("overlay:hide", () => fn());
export const onPanelView = (fn: (p: PanelView) => void) =>
  listen("panel:view", (payload) => fn(readPanelView(payload)));

export { ready } from "./native";
